// The game's data files in a page (read by src/app/web/files.cpp):
// the ones the game saves (the ranking) live in the page's local storage,
// and "__config.dat" comes from beside index.html when the host put one
// there. Texts are "latin1" strings: one char code 0-255 per byte.
'use strict';

// A settings body is small; anything larger is not one.
const kMostSettingsBytes = 4096;

// Whether a body reads as the settings file: its first two lines (the only
// ones the game reads) each hold one whole number, spaces around it
// allowed; a missing second line or an empty body is a settings file too
// (the game reads the missing numbers as 0). A web server's error page,
// HTML or otherwise, sent with status 200 is not.
function readsAsSettings(text) {
  if (text.length > kMostSettingsBytes) return false;
  const lines = text.split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.slice(0, 2).every((line) => /^[ \t\r\v\f]*[+-]?[0-9]+[ \t\r\v\f]*$/.test(line));
}

function latin1(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return text;
}

// The settings beside the page, or null when there are none to use: no
// file, a failed request, an HTML page, or a body that is not settings.
// Never cached, so a host's change shows at the next load.
async function fetchSettings(fetchFn, url) {
  try {
    const response = await fetchFn(url, {cache: 'no-store'});
    if (!response.ok) return null;
    if (/html/i.test(response.headers.get('Content-Type') || '')) return null;
    const text = latin1(new Uint8Array(await response.arrayBuffer()));
    return readsAsSettings(text) ? text : null;
  } catch (error) {
    return null;
  }
}

// One page location keeps one set of files: two copies of the game on one
// host, in different folders, keep separate rankings.
function storageKey(pageUrl, name) {
  return 'myupo ' + new URL('.', pageUrl).pathname + name;
}

// The files as the game sees them: a saved one first, then the host's.
// Storage a browser refuses (disabled, full, a sandboxed frame) reads as no
// file, and a save into it fails, which the game treats as "try later".
function pageFiles(storage, pageUrl, hostFiles) {
  return {
    read(name) {
      try {
        const text = storage && storage.getItem(storageKey(pageUrl, name));
        if (typeof text === 'string') return text;
      } catch (error) {
        // as if nothing were stored
      }
      return hostFiles.has(name) ? hostFiles.get(name) : null;
    },
    store(name, text) {
      try {
        storage.setItem(storageKey(pageUrl, name), text);
        return true;
      } catch (error) {
        return false;
      }
    },
  };
}

if (typeof module !== 'undefined') {
  module.exports = {readsAsSettings, fetchSettings, storageKey, pageFiles, latin1};
}
