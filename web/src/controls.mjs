// A musician's controls: mute and solo per channel (the preview only), the
// Examples menu, the meter the bars are counted in, and the Keys list.
import examples from 'mml-examples';
import { replaceText } from './editor.mjs';
import { kvmc } from './module.mjs';
import { playChange } from './playback.mjs';
import { $, CHANNELS, setStatus, state } from './state.mjs';

// ---- Mute and solo: a change is heard at once, the downloads never change.

// A toggle for each channel and each of mute and solo: [label, its list, its letter].
const TOGGLES = [
  ['Mute', 'muted', 'M'],
  ['Solo', 'soloed', 'S'],
];

export function followChannels(view) {
  for (const channel of CHANNELS) {
    const group = document.createElement('span');
    group.className = 'channel';
    group.textContent = `${channel} `;
    for (const [label, list, letter] of TOGGLES) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = list;
      button.textContent = letter;
      button.setAttribute('aria-label', `${label} channel ${channel}`);
      button.setAttribute('aria-pressed', String(state[list][channel]));
      button.addEventListener('click', () => {
        state[list][channel] = !state[list][channel];
        button.setAttribute('aria-pressed', String(state[list][channel]));
        playChange(view, { now: true });
      });
      group.append(button);
    }
    $('channels').append(group);
  }
}

// ---- Examples: a disclosure of the installed examples, one button each.

function closeExamples(focus) {
  $('example-list').hidden = true;
  $('examples').setAttribute('aria-expanded', 'false');
  if (focus) $('examples').focus();
}

export function offerExamples(view) {
  const list = $('example-list');
  for (const example of examples) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = example.name;
    button.addEventListener('click', () => {
      closeExamples(false);
      state.name = example.name;
      state.lineBreak = '\n';
      replaceText(view, example.source, `Opened the example ${example.name}`);
      view.focus();
    });
    item.append(button);
    list.append(item);
  }
  $('examples').addEventListener('click', () => {
    const open = list.hidden;
    list.hidden = !open;
    $('examples').setAttribute('aria-expanded', String(open));
    if (open) list.querySelector('button')?.focus();
  });
  list.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      closeExamples(true);
    }
  });
  list.addEventListener('focusout', (event) => {
    if (!event.relatedTarget || !$('examples').parentElement.contains(event.relatedTarget)) closeExamples(false);
  });
}

// ---- The meter: N/D, as the module takes it; kept with the source.

// Takes `text` as the meter when the module does; says why not otherwise.
export function setMeter(text, refresh) {
  const field = $('meter');
  if (field.value !== text) field.value = text;
  try {
    // The module is the judge of a meter: a hover of nothing refuses one it does not take.
    kvmc.hover('', 1, 1, { meter: text });
  } catch (error) {
    field.setAttribute('aria-invalid', 'true');
    setStatus(`Meter: ${error.message}; the bars stay in ${state.meter}`);
    return false;
  }
  field.removeAttribute('aria-invalid');
  if (text === state.meter) return true;
  state.meter = text;
  refresh();
  return true;
}

export function followMeter(refresh) {
  $('meter').addEventListener('input', () => setMeter($('meter').value.trim(), refresh));
}

// ---- Keys: the list of the page's keys, opened by its button or by "?".

export function offerKeys() {
  const dialog = $('keys-dialog');
  $('keys').addEventListener('click', () => dialog.showModal());
  dialog.addEventListener('close', () => $('keys').focus());
  document.addEventListener('keydown', (event) => {
    const typing = event.target.closest?.('.cm-content, input, textarea');
    if (event.key === '?' && !typing && !dialog.open && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      dialog.showModal();
    }
  });
}
