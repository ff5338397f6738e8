// Starts `kvmtool lsp` for MML documents through vscode-languageclient, which
// the packaged extension (.vsix) carries and a copied folder gets from
// `npm install`. Without it the grammar still colours MML, and a message says
// how to get the diagnostics too.
'use strict';

const vscode = require('vscode');

let client;

function activate(context) {
  let languageClient;
  try {
    languageClient = require('vscode-languageclient/node');
  } catch (error) {
    vscode.window.showWarningMessage(
      'kvmc MML: run "npm install" in the extension folder to see kvmtool\'s errors and warnings.');
    return;
  }
  const settings = vscode.workspace.getConfiguration('kvmc');
  const command = settings.get('kvmtoolPath', 'kvmtool');
  const server = { command, args: ['lsp'] };
  client = new languageClient.LanguageClient('kvmc', 'kvmc MML', server, {
    documentSelector: [{ language: 'mml' }],
    initializationOptions: { meter: settings.get('meter', '4/4') },
  });
  client.start().catch((error) => {
    vscode.window.showErrorMessage(`kvmc MML: cannot start '${command} lsp': ${error.message}`);
  });
  context.subscriptions.push({ dispose: () => client && client.stop() });
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
