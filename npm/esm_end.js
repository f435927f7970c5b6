// The ES module's names.
const { open, convert, verify, exportGif, importPictures, Animation } = flipbook_api;
export { open, convert, verify, exportGif, importPictures, Animation };
