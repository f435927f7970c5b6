// import's tone options.
#include "tone_options.h"

#include <cstdio>
#include <string>
#include <vector>

namespace flipbook {

using tone::Dither;
using tone::Fit;

namespace {

// A word an option takes, the value it sets and, where help lists the words,
// what it says of it in brackets.
template <typename T>
struct Choice {
    // Held as a pointer, not copied, so the characters must outlive each option built from the
    // choice; the callers below take them from tone's name tables.
    const char* name;
    T value;
    // A string of its own, so that text built in a local buffer, as for the Bayer choice, is
    // copied. Left empty where the help does not list the choices.
    std::string about;
};

// Declares option on command taking the name of one of choices, which sets
// *target to its value.
template <typename T>
CLI::Option* add_choice_option(CLI::App* command, const char* option, std::vector<Choice<T>> choices, T* target,
                               const std::string& help) {
    std::vector<const char*> names;
    for (const Choice<T>& choice : choices) names.push_back(choice.name);
    // Runs when the command line is parsed, after this function has returned: it therefore keeps
    // its own copy of the choices, and target must still be valid then. A name that matches no
    // choice would leave *target as it was, but the check below refuses such a name first.
    auto set = [choices, target](const std::string& name) {
        for (const Choice<T>& choice : choices)
            if (name == choice.name) *target = choice.value;
    };
    // CLI11 takes an empty string from a validator as acceptance and any other as the error to
    // report.
    CLI::Validator named(
        [names](std::string& text) {
            return tone::find_name(names, text.c_str()) < 0 ? tone::describe_name_refusal(text.c_str(), names)
                                                            : std::string();
        },
        tone::list_names(names));
    return command->add_option_function<std::string>(option, set, help)->check(named);
}

template <typename T>
const char* default_name(const std::vector<Choice<T>>& choices, T value) {
    // Gives an empty string when no choice has the value, which would leave the help text ending
    // in "default ".
    for (const Choice<T>& choice : choices)
        if (choice.value == value) return choice.name;
    return "";
}

// "a (about), b (about) or c (about)", the default's about ending "; default".
template <typename T>
std::string list_choices(const std::vector<Choice<T>>& choices, T default_value) {
    std::string list;
    for (size_t i = 0; i < choices.size(); ++i) {
        // Only the last item gets " or ": three choices read "a, b or c", two read "a or b".
        if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
        list += std::string(choices[i].name) + " (" + choices[i].about;
        if (choices[i].value == default_value) list += "; default";
        list += ")";
    }
    return list;
}

}  // namespace

// The callbacks and the invert flag write through s during parsing, so *s must outlive it. An
// option not given leaves its field alone, so the defaults named in the help hold only if *s
// starts out as a fresh ToneSettings.
void declare_tone_options(CLI::App* command, ToneSettings* s) {
    const ToneSettings defaults;
    // The inner lambda is the one CLI11 stores, so it holds s and fit by value; the count of the
    // flag's uses is ignored.
    auto fit_as = [s](Fit fit) { return [s, fit](int64_t) { s->fit = fit; }; };
    auto fit_help = [&defaults](Fit fit, const char* help) {
        return std::string(help) + (fit == defaults.fit ? " (default)" : "");
    };
    auto fit_flag_of = [command, &fit_as, &fit_help](Fit fit, const char* help) {
        // Indexed by the enum's value, so FIT_NAMES must keep the order of Fit.
        return command->add_flag_function(std::string("--") + tone::FIT_NAMES[int32_t(fit)], fit_as(fit),
                                          fit_help(fit, help));
    };
    CLI::Option* fit_flag = fit_flag_of(Fit::FIT, "keep the aspect ratio, bars of the background around it");
    CLI::Option* fill_flag = fit_flag_of(Fit::FILL, "keep the aspect ratio, crop the overflow equally");
    CLI::Option* stretch_flag = fit_flag_of(Fit::STRETCH, "ignore the aspect ratio");
    // CLI11 records an exclusion on both options, so these three calls cover all three pairs.
    fit_flag->excludes(fill_flag)->excludes(stretch_flag);
    fill_flag->excludes(stretch_flag);
    const std::vector<Choice<uint8_t>> backgrounds = {{tone::BACKGROUND_NAMES[0], tone::BACKGROUND_LEVELS[0], ""},
                                                      {tone::BACKGROUND_NAMES[1], tone::BACKGROUND_LEVELS[1], ""}};
    add_choice_option(command, "--background", backgrounds, &s->background,
                      std::string("the bars and what shows through transparency, default ") +
                          default_name(backgrounds, defaults.background));
    char bayer[64];
    std::snprintf(bayer, sizeof bayer, "%d x %d Bayer, steady from frame to frame", tone::BAYER_SIZE, tone::BAYER_SIZE);
    // Relies on DITHER_NAMES being in the order of Dither's values.
    auto dither_named = [](Dither dither) { return tone::DITHER_NAMES[int32_t(dither)]; };
    const std::vector<Choice<Dither>> dithers = {
        {dither_named(Dither::ORDERED), Dither::ORDERED, bayer},
        {dither_named(Dither::DIFFUSION), Dither::DIFFUSION, "Floyd-Steinberg, serpentine"},
        {dither_named(Dither::NONE), Dither::NONE, "--threshold"}};
    add_choice_option(command, "--dither", dithers, &s->dither,
                      "grey to one bit: " + list_choices(dithers, defaults.dither));
    char threshold_help[96];
    std::snprintf(threshold_help, sizeof threshold_help,
                  "--dither none: a grey level (%d-%d) at or above it sets the bit, default %d", tone::GREY_BLACK,
                  tone::GREY_WHITE, tone::DEFAULT_THRESHOLD);
    // Said in help as CLI11 says a range of ints.
    char threshold_bounds[32];
    std::snprintf(threshold_bounds, sizeof threshold_bounds, "INT in [%d - %d]", tone::GREY_BLACK, tone::GREY_WHITE);
    // The check sees the raw text before CLI11 converts it; the level it reads is discarded, and
    // the callback gets CLI11's own conversion.
    command
        ->add_option_function<int32_t>("--threshold", [s](const int32_t& level) { s->threshold = level; },
                                       threshold_help)
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) {
                int32_t level = 0;
                return tone::read_threshold(text.c_str(), &level) ? std::string()
                                                                  : tone::describe_threshold_refusal(text.c_str());
            },
            threshold_bounds));
    command->add_flag("--invert", s->invert, "swap set and clear bits (set bits are the bright pixels)");
}

}  // namespace flipbook
