// Prints each line of standard input as the aligner reads its words, one line out for each line
// in, the words separated by single spaces. The scoring scripts in tools/ run it on reference and
// recognised text alike, so that the normalisation is written once.

#include <iostream>
#include <string>

#include "transcribe-cli/ctc/ctc.h"

int main() {
    std::string text;
    while (std::getline(std::cin, text)) {
        std::string line;
        for (const auto& word : quillery::CTC::labelWords(text)) {
            line += (line.empty() ? "" : " ") + word;
        }
        std::cout << line << '\n';
    }
    return 0;
}
