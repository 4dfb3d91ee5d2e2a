/*
 * Supplies the help and version texts as strings; runFrame prints them before it looks for a
 * command. The version comes from QUILLERY_VERSION, which the build must define as a string
 * literal, or compilation stops.
 */
#include "transcribe-cli/frame/help.h"

#ifndef QUILLERY_VERSION
#error "the build gives the version"
#endif

namespace quillery {

// The text is one literal joined from adjacent pieces. A piece without a line feed at its end
// continues on the same printed line, which is how long descriptions are split here, so a new
// entry needs its own line feed. Descriptions start after 15 characters for commands and after 31
// for options; the longest option, --recognizer-model <folder>, leaves just two spaces.
std::string helpText() {
    // Names and defaults are typed out here, not taken from the constants or handlers that use
    // them. A change to the model path in findModelURL, to an option name in command_line.h or to
    // the command list in kGeneralUsage has to be repeated in this text by hand.
    return "usage: quillery-transcribe <command> [options]\n"
           "\n"
           "commands:\n"
           "  transcribe   recognise the speech of media files and write their transcripts\n"
           "  align        re-time an existing transcript (JSON, SRT or WebVTT) against media\n"
           "  assets       report, or with --install install, the speech assets of a locale\n"
           "  selftest     run the built-in checks and the model check\n"
           "  reference    print the acoustic model's fingerprint of an audio file\n"
           "\n"
           "options:\n"
           "  --audio <media>              the media file; transcribe takes it more than once\n"
           "  --transcript <file>          the transcript align re-times (.json, .srt or .vtt)\n"
           "  --text <script.txt>          a plain UTF-8 script align places without word times "
           "(paragraphs become segments)\n"
           "  --output-format <formats>    json, srt, vtt, txt, tsv or all; repeated or "
           "comma-separated (default json)\n"
           "  --output-dir <folder>        write <media name>.<format> files there (needed "
           "for several formats or inputs)\n"
           "  --max-line-width <n>         characters a caption line holds at most (default "
           "42)\n"
           "  --max-line-count <n>         lines a caption holds at most (default 2)\n"
           "  --max-caption-seconds <s>    seconds a caption stays on screen at most (default "
           "7)\n"
           "  --word-timestamps            give every word's time as a WebVTT cue timestamp\n"
           "  --locale <identifier>        the language of the speech (default en_US)\n"
           "  --no-align                   keep the recogniser's own word times\n"
           "  --no-refine                  word edges from the acoustic model alone, not "
           "refined by the HMM aligner\n"
           "  --model <folder>             the acoustic model (default "
           "models/Wav2Vec2Aligner.mlmodelc beside the program)\n"
           "  --recognizer <name>          whisper or pocketsphinx (default whisper when its "
           "model is found)\n"
           "  --recognizer-model <folder>  the Whisper model's folder, used as it is\n"
           "  --threads <n>                threads the run may compute on (default: the cores "
           "the process may run on)\n"
           "  --progress                   write JSON progress lines to standard error\n"
           "  --quiet                      draw no progress line on the terminal\n"
           "  --install                    install missing speech assets (assets)\n"
           "  --cpu-only                   run the self test's model check on the processor\n"
           "  -h, --help                   print this text\n"
           "  --version                    print the program's version\n";
}

std::string versionText() {
    // The leading std::string makes the additions join text, since two plain literals cannot be
    // added. The line feed belongs to the result because printText adds none.
    return std::string("quillery-transcribe ") + QUILLERY_VERSION + "\n";
}

}  // namespace quillery
