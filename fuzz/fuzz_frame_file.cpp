// The frame file validator on arbitrary bytes: every request it makes lies
// within the file and one chunk, front to back, and every record it accepts
// is drawn into a frame of exactly FRAME_PIXELS bytes.
#include <cstdlib>
#include <vector>

#include "formats/frame_file.h"

namespace {

struct Input {
    const uint8_t* data;
    int64_t size;
    int64_t read_up_to = 0;
    std::vector<int64_t> records{};
};

const uint8_t* read_input(void* context, int64_t offset, int64_t count) {
    auto* input = static_cast<Input*>(context);
    if (offset < input->read_up_to || count < 1 || count > formats::CHECK_CHUNK || offset + count > input->size)
        std::abort();
    input->read_up_to = offset + count;
    return input->data + offset;
}

void note_record(void* context, int32_t index, int64_t offset, int32_t) {
    auto* input = static_cast<Input*>(context);
    if (index != int32_t(input->records.size())) std::abort();
    input->records.push_back(offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{data, int64_t(size)};
    formats::FrameFileFault fault;
    int32_t result = formats::check_frame_file_by(formats::FrameFileReader{read_input, note_record, &input},
                                                  input.size, &fault);
    if (result != formats::FRAME_FILE_OK) return 0;
    if (int64_t(input.records.size()) != fault.frame_count) std::abort();
    std::vector<uint8_t> frame(formats::FRAME_PIXELS);
    for (int64_t offset : input.records)
        formats::draw_frame_runs(frame.data(), 0, 0, reinterpret_cast<const formats::RunRecord*>(data + offset),
                                 formats::LOW_COLOUR, formats::HIGH_COLOUR);
    return 0;
}
