// A page file of frames that are pages, its XOR chain begun again at the
// first page written, so that any run of a file's frames is a page file
// of its own.
#include "writers/writers.h"

namespace writers {

WriteError page_file_begin(PageFileStream* stream, std::vector<uint8_t>* out, int32_t page_count) {
    stream->out = out;
    // The page before the first: a blank page, against which page 0 is
    // stored as it is.
    stream->previous.assign(formats::PAGE_BYTES, 0);
    uint8_t header[formats::PAGE_FILE_HEADER_SIZE];
    formats::store_page_file_header(header, page_count);
    out->insert(out->end(), header, header + sizeof header);
    return WriteError::NONE;
}

WriteError page_file_add(PageFileStream* stream, const uint8_t* page) {
    size_t at = stream->out->size();
    stream->out->resize(at + formats::PAGE_BYTES);
    formats::encode_page(page, stream->previous.data(), stream->out->data() + at);
    stream->previous.assign(page, page + formats::PAGE_BYTES);
    return WriteError::NONE;
}

}  // namespace writers
