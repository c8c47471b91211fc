/*
 * Replaces bytes one for one and then trims the ends: "../SN 12/4." becomes "..-SN-12-4." and then
 * "SN-12-4".
 */
#include "platform/file_name_part.h"

#include <cctype>

namespace kaldra {

std::string fileNamePart(const std::string& text) {
    std::string part;
    // Unsigned, so that bytes from 0x80 up fail the range test instead of turning negative.
    for (const unsigned char c : text) {
        const bool safe = c < 0x80 && (std::isalnum(c) || c == '-' || c == '.');
        part.push_back(safe ? static_cast<char>(c) : '-');
    }
    const std::size_t begin = part.find_first_not_of("-. ");
    if (begin == std::string::npos) return {};
    const std::size_t end = part.find_last_not_of("-. ");
    return part.substr(begin, end - begin + 1);
}

}  // namespace kaldra
