// ESLint over the playground's JavaScript: the recommended rules, with the
// browser's globals for the page and Node's for the build, tests and benchmark.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  {
    files: ['**/*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
    rules: { 'no-unused-vars': ['error', { args: 'none' }] },
  },
  {
    files: ['build.mjs', 'kvmc.mjs', 'test/**', 'bench/**'],
    languageOptions: { globals: { ...globals.node } },
  },
];
