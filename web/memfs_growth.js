// Runs inside the module, after its in-memory file system is defined. A
// file that must grow grows in place where it can, and to twice its size at
// least: emscripten's own growth of an eighth above 1 MiB copies a growing
// file over and over, and writing the frame file of a 5100-page file spent
// two thirds of pageconv's conversion there. Its bytes are held in a
// resizable buffer that may reach MEMFS_FILE_MAX_BYTES, address space the
// browser sets aside without memory behind it.
const MEMFS_FILE_MAX_BYTES = 2 ** 31;
MEMFS.expandFileStorage = function (node, wanted) {
  const capacity = node.contents ? node.contents.length : 0;
  if (capacity >= wanted) return;
  const size = Math.min(Math.max(wanted, capacity * 2, 256), Math.max(wanted, MEMFS_FILE_MAX_BYTES));
  const buffer = node.contents && node.contents.buffer;
  if (buffer && buffer.resizable && node.contents.byteOffset === 0 && buffer.maxByteLength >= size) {
    buffer.resize(size);
    return;
  }
  const grown = new Uint8Array(new ArrayBuffer(size, { maxByteLength: Math.max(size, MEMFS_FILE_MAX_BYTES) }));
  if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes), 0);
  node.contents = grown;
};
