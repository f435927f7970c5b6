// An export's passes over its frames, for every output.
#include "writers/export.h"

#include <algorithm>
#include <new>
#include <span>

#include "formats/two_level.h"

namespace writers {

namespace {

// An export under way: the writers append to out, which is handed on and
// cleared after each step.
struct ExportJob {
    const ExportPlan& plan;
    const ExportIo& io;
    std::vector<uint8_t> out{};
    GifStream gif{};
#if WRITERS_PNG
    SheetWriter sheet{};
#endif
    SheetBand band{};
    VideoHandle video{};
    PageFileStream pages{};
    ApngStream apng{};
#if WRITERS_WEBP
    WebpAnimationHandle webp{};
#endif
    std::vector<uint8_t> page = std::vector<uint8_t>(formats::PAGE_BYTES);  // a frame file's frame as a page
    bool more = true;  // the pass under way takes further frames
};

// One pass of an output over the plan's frames: what it does before the
// first frame, with each frame, and after the last.
struct OutputPass {
    WriteError (*begin)(ExportJob* job);
    WriteError (*frame)(ExportJob* job, const TwoLevelFrame& frame);
    WriteError (*end)(ExportJob* job);
};

WriteError nothing(ExportJob*) { return WriteError::NONE; }

constexpr OutputPass GIF_PASSES[] = {{
    [](ExportJob* job) {
        return gif_begin(&job->gif, &job->out, job->plan.fps, job->plan.loop_count, job->plan.scale);
    },
    [](ExportJob* job, const TwoLevelFrame& frame) { return gif_add_frame(&job->gif, frame); },
    [](ExportJob* job) { return gif_end(&job->gif); },
}};

#if WRITERS_PNG
constexpr OutputPass PNG_PASSES[] = {{
    nothing,
    [](ExportJob* job, const TwoLevelFrame& frame) { return append_frame_png(frame, job->plan.scale, &job->out); },
    nothing,
}};

// The sheet's palette lists its levels in the order its rows meet them:
// a pass to learn them, then the pass that draws.
constexpr OutputPass SHEET_PASSES[] = {
    {[](ExportJob* job) {
         sheet_begin(&job->sheet, export_frame_count(job->plan), job->plan.columns, job->plan.scale);
         return WriteError::NONE;
     },
     [](ExportJob* job, const TwoLevelFrame& frame) {
         job->more = sheet_learn(&job->sheet, frame);
         return WriteError::NONE;
     },
     nothing},
    {[](ExportJob* job) { return sheet_start(&job->sheet, &job->out); },
     [](ExportJob* job, const TwoLevelFrame& frame) { return sheet_add_frame(&job->sheet, frame); },
     [](ExportJob* job) { return sheet_end(&job->sheet); }},
};
#endif

// The band's rows appended to out as they are drawn.
WriteError append_band_row(void* context, const uint8_t* grey) {
    auto* job = static_cast<ExportJob*>(context);
    job->out.insert(job->out.end(), grey, grey + job->band.width);
    return WriteError::NONE;
}

SheetRows band_rows(ExportJob* job) { return SheetRows{job, append_band_row}; }

constexpr OutputPass SHEET_ROWS_PASSES[] = {{
    [](ExportJob* job) {
        sheet_band_begin(&job->band, export_frame_count(job->plan), job->plan.columns, job->plan.scale);
        return sheet_band_top(&job->band, band_rows(job));
    },
    [](ExportJob* job, const TwoLevelFrame& frame) { return sheet_band_add(&job->band, frame, band_rows(job)); },
    nothing,
}};

constexpr OutputPass PBM_PASSES[] = {{
    nothing,
    [](ExportJob* job, const TwoLevelFrame& frame) { return append_pbm(frame, job->plan.scale, &job->out); },
    nothing,
}};

// The video's format is the plan's output's.
constexpr OutputPass VIDEO_PASSES[] = {{
    [](ExportJob* job) {
        VideoFormat format = job->plan.output == ExportOutput::MP4 ? VideoFormat::MP4 : VideoFormat::WEBM;
        return video_begin(&job->video, format, job->plan.fps, job->plan.scale, &job->out);
    },
    [](ExportJob* job, const TwoLevelFrame& frame) { return video_add_frame(job->video.get(), frame); },
    [](ExportJob* job) { return video_end(&job->video); },
}};

// Each frame is a page by now (frame_as_page).
constexpr OutputPass PAGE_FILE_PASSES[] = {{
    [](ExportJob* job) { return page_file_begin(&job->pages, &job->out, export_frame_count(job->plan)); },
    [](ExportJob* job, const TwoLevelFrame& frame) { return page_file_add(&job->pages, frame.page); },
    nothing,
}};

constexpr OutputPass APNG_PASSES[] = {{
    [](ExportJob* job) {
        const ExportPlan& plan = job->plan;
        return apng_begin(&job->apng, &job->out, export_frame_count(plan), plan.fps, plan.loop_count, plan.scale);
    },
    [](ExportJob* job, const TwoLevelFrame& frame) { return apng_add_frame(&job->apng, frame); },
    [](ExportJob* job) { return apng_end(&job->apng); },
}};

#if WRITERS_WEBP
constexpr OutputPass WEBP_PASSES[] = {{
    [](ExportJob* job) {
        const ExportPlan& plan = job->plan;
        return webp_begin(&job->webp, plan.fps, plan.loop_count, plan.scale, &job->out);
    },
    [](ExportJob* job, const TwoLevelFrame& frame) { return webp_add_frame(job->webp.get(), frame); },
    [](ExportJob* job) { return webp_end(&job->webp); },
}};
#endif

std::span<const OutputPass> passes_of(ExportOutput output) {
    switch (output) {
        case ExportOutput::GIF:
            return GIF_PASSES;
#if WRITERS_PNG
        case ExportOutput::PNG:
            return PNG_PASSES;
        case ExportOutput::SHEET:
            return SHEET_PASSES;
#else
        case ExportOutput::PNG:
        case ExportOutput::SHEET:
            break;
#endif
        case ExportOutput::SHEET_ROWS:
            return SHEET_ROWS_PASSES;
        case ExportOutput::PBM:
            return PBM_PASSES;
        case ExportOutput::MP4:
        case ExportOutput::WEBM:
            return VIDEO_PASSES;
        case ExportOutput::PAGE_FILE:
            return PAGE_FILE_PASSES;
        case ExportOutput::APNG:
            return APNG_PASSES;
#if WRITERS_WEBP
        case ExportOutput::WEBP:
            return WEBP_PASSES;
#else
        case ExportOutput::WEBP:
            break;
#endif
    }
    return {};
}

// Whether the plan's frames must be pages: a page file's, and those drawn
// at a page's size, where a frame file's 2 × 2 block is one pixel. The
// sheet's thumbnails of that size show a block's mean instead.
bool takes_pages(const ExportPlan& plan) {
    bool sheet = plan.output == ExportOutput::SHEET || plan.output == ExportOutput::SHEET_ROWS;
    return plan.output == ExportOutput::PAGE_FILE || (plan.scale == 1 && !sheet);
}

// A frame file's frame that must be a page as the page it draws, in the
// job's page: false when it draws none.
bool frame_as_page(ExportJob* job, TwoLevelFrame* frame) {
    if (frame->page || !takes_pages(job->plan)) return true;
    if (!formats::frame_to_page(frame->frame, job->page.data())) return false;
    *frame = TwoLevelFrame{job->page.data(), nullptr};
    return true;
}

// What a step encoded, handed on.
ExportResult handed_on(ExportJob* job, WriteError step) {
    if (step != WriteError::NONE) return ExportResult{ExportStop::UNENCODED, step};
    bool taken = job->out.empty() || job->io.take(job->io.context, job->out);
    job->out.clear();
    return ExportResult{taken ? ExportStop::NONE : ExportStop::UNTAKEN, WriteError::NONE};
}

ExportResult run_pass(ExportJob* job, const OutputPass& pass) {
    const ExportIo& io = job->io;
    job->more = true;
    ExportResult result = handed_on(job, pass.begin(job));
    int32_t count = export_frame_count(job->plan);
    if (io.pass_begun) io.pass_begun(io.context, count);
    for (int32_t k = 0; k < count && result.stop == ExportStop::NONE && job->more; ++k) {
        TwoLevelFrame frame{};
        int32_t index = job->plan.first + k;
        if (!io.read(io.context, index, &frame))
            result = ExportResult{ExportStop::UNREAD, WriteError::NONE};
        else if (!frame_as_page(job, &frame))
            result = ExportResult{ExportStop::NOT_A_PAGE, WriteError::NONE, index};
        else
            result = handed_on(job, pass.frame(job, frame));
        if (io.advanced) io.advanced(io.context, k + 1);
    }
    if (io.pass_ended) io.pass_ended(io.context);
    return result.stop == ExportStop::NONE ? handed_on(job, pass.end(job)) : result;
}

}  // namespace

ExportPlan plan_export(ExportOutput output, int32_t first, int32_t last, double fps, int32_t columns) {
    ExportPlan plan{output, first, last, fps, std::min(columns, last - first + 1)};
    if (output == ExportOutput::SHEET || output == ExportOutput::SHEET_ROWS) plan.scale = SHEET_DEFAULT_SCALE;
    return plan;
}

int32_t export_frame_count(const ExportPlan& plan) { return plan.last - plan.first + 1; }

ExportResult run_export(const ExportPlan& plan, const ExportIo& io) {
    try {
        ExportJob job{plan, io};
        ExportResult result{ExportStop::NONE, WriteError::NONE};
        for (const OutputPass& pass : passes_of(plan.output))
            if (result.stop == ExportStop::NONE) result = run_pass(&job, pass);
        return result;
    } catch (const std::bad_alloc&) {
        return ExportResult{ExportStop::UNENCODED, WriteError::OUT_OF_MEMORY};
    }
}

std::string describe_unencoded(WriteError error) {
    return std::string("cannot encode the image: ") + describe_write_error(error);
}

}  // namespace writers
