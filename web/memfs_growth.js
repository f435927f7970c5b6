// Runs inside the module, after its in-memory file system is defined. A
// file that must grow grows to twice its size at least: emscripten's own
// growth of an eighth above 1 MiB copies a growing file over and over, and
// writing the frame file of a 5100-page file spent two thirds of pageconv's
// conversion there.
MEMFS.expandFileStorage = function (node, wanted) {
  const capacity = node.contents ? node.contents.length : 0;
  if (capacity >= wanted) return;
  const contents = new Uint8Array(Math.max(wanted, capacity * 2, 256));
  if (node.usedBytes > 0) contents.set(node.contents.subarray(0, node.usedBytes), 0);
  node.contents = contents;
};
