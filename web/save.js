// What the page makes, handed to the user: downloaded; written where the
// user picks (the File System Access API) when it is too large to download;
// or, where neither can take it, said why. A file the engine makes in parts
// (a frame file) is kept a part at a time as Blobs, whose bytes the browser
// keeps outside the script's heap (on disk when they are large), so that the
// page never holds the whole of it.
'use strict';

// Chromium cancels the download of a Blob much larger than this (one of
// 650 MB did not complete); a larger file is written to a file the user
// picks, where the browser can, or not offered.
const DOWNLOAD_MAX_BYTES = 500 * 1000 * 1000;
// A download is written under its name with ".crdownload" behind it first,
// and a file system's name holds 255 bytes: a longer name is cut to fit.
const DOWNLOAD_NAME_MAX_BYTES = 255 - '.crdownload'.length;

const byte_length = (text) => new TextEncoder().encode(text).length;
const sized = (bytes) => `${bytes.toLocaleString('en')} byte${bytes === 1 ? '' : 's'}`;

// A file made in parts, each taken as it comes and kept as a Blob of its
// own; blob(type) is the whole, the parts in order.
class MadeParts {
  constructor() {
    this.parts = [];
    this.size = 0;
  }

  take(buffer) {
    this.parts.push(new Blob([buffer]));
    this.size += buffer.byteLength;
  }

  blob(type) {
    return new Blob(this.parts, { type });
  }
}

// A name cut to DOWNLOAD_NAME_MAX_BYTES, its ending kept, at a whole
// character.
function download_name(name) {
  if (byte_length(name) <= DOWNLOAD_NAME_MAX_BYTES) return name;
  const dot = name.lastIndexOf('.');
  const ending = dot > 0 ? name.slice(dot) : '';
  let stem = [...name.slice(0, name.length - ending.length)];
  while (stem.length > 0 && byte_length(stem.join('') + ending) > DOWNLOAD_NAME_MAX_BYTES) stem.pop();
  return stem.join('') + ending;
}

// The last download's object URL, revoked when the next download begins
// or after DOWNLOAD_URL_MS, whichever comes first: by then the browser
// reads the blob through a hold of its own, and a large blob's URL kept
// longer keeps its bytes from the browser's storage (three frame files of
// 231 MB made a second apart left the third unreadable).
const DOWNLOAD_URL_MS = 10000;
let download_url = null;

function download(blob, name) {
  if (download_url) URL.revokeObjectURL(download_url);
  const url = URL.createObjectURL(blob);
  download_url = url;
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => {
    URL.revokeObjectURL(url);
    if (download_url === url) download_url = null;
  }, DOWNLOAD_URL_MS);
}

// Hands what is made to the user and says what it is, by say(id, text,
// kind) into the page's #done and #message; save_button is #save, shown
// when what is made must be saved where the user picks.
class Saver {
  constructor(say, save_button) {
    this.say = say;
    this.save_button = save_button;
  }

  // Whether the browser still has the whole of blob: a Blob larger than its
  // storage holds is made all the same, and fails only when read.
  async held(blob, name) {
    if (blob.size === 0) return true;
    try {
      await blob.slice(blob.size - 1).arrayBuffer();
      return true;
    } catch (error) {
      this.say('message', `${name} is ${sized(blob.size)}, more than this browser could keep for the page ` +
        `(${error.message}): make it with the command-line programs.\n`, 'fault');
      return false;
    }
  }

  async deliver(blob, name) {
    const suggested = download_name(name);
    const cut = suggested === name ? '' : ` (its name cut to ${byte_length(suggested)} bytes, as a download's must be)`;
    if (!(await this.held(blob, name))) return;
    if (blob.size <= DOWNLOAD_MAX_BYTES) {
      download(blob, suggested);
      this.say('done', `Made ${suggested}, ${sized(blob.size)}${cut}.`, 'done');
      return;
    }
    if (typeof window.showSaveFilePicker !== 'function') {
      this.say('message', `${name} is ${sized(blob.size)}, more than the ${sized(DOWNLOAD_MAX_BYTES)} this browser ` +
        'downloads from a page, and it cannot write a file you pick: make it with the command-line programs.\n',
        'fault');
      return;
    }
    // The picker needs a click of its own: the one that began the work has
    // expired by now.
    this.say('done', `Made ${name}, ${sized(blob.size)}: too large to download; save it where you choose.`, 'done');
    const save = this.save_button;
    save.textContent = `Save ${suggested}…`;
    save.hidden = false;
    save.onclick = async () => {
      save.hidden = true;
      try {
        const handle = await window.showSaveFilePicker({ suggestedName: suggested });
        const writable = await handle.createWritable();
        // In the parts the Blob is read in, never whole.
        await blob.stream().pipeTo(writable);
        this.say('done', `Saved ${handle.name}, ${sized(blob.size)}.`, 'done');
      } catch (error) {
        this.say('message', `${name} was not saved: ${error.message}\n`, 'fault');
        save.hidden = false;
      }
    };
  }
}
