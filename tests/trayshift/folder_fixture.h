// Test fixtures: old folder records with recognisable bytes in every field,
// and the new records they must become, built from the layout tables
// independently of the conversion code.
#ifndef TESTS_TRAYSHIFT_FOLDER_FIXTURE_H
#define TESTS_TRAYSHIFT_FOLDER_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct OldFolderFields {
    std::string FirstText;   // written without a terminator when it fills all 65 bytes
    std::string SecondText;  // likewise for 41 bytes
    uint8_t FirstByte;
    uint32_t FirstLong;
    std::string Password;    // up to 17 bytes
    uint32_t SecondLong;
    uint8_t SecondByte;
    uint16_t Word;
    uint8_t Garbage;         // fills every byte after a text's terminator
};

inline void PutLe(Bytes& b, std::size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutText(Bytes& b, std::size_t at, std::size_t width, const std::string& text, uint8_t rest) {
    for (std::size_t i = 0; i < width; ++i) {
        if (i < text.size()) b[at + i] = static_cast<uint8_t>(text[i]);
        else if (i == text.size()) b[at + i] = 0;
        else b[at + i] = rest;
    }
}

inline Bytes OldFolderImage(const OldFolderFields& f) {
    Bytes b(135, 0);
    PutText(b, 0, 65, f.FirstText, f.Garbage);
    PutText(b, 65, 41, f.SecondText, f.Garbage);
    b[106] = f.FirstByte;
    PutLe(b, 107, f.FirstLong, 4);
    PutText(b, 111, 17, f.Password, f.Garbage);
    PutLe(b, 128, f.SecondLong, 4);
    b[132] = f.SecondByte;
    PutLe(b, 133, f.Word, 2);
    return b;
}

inline Bytes NewFolderImage(const OldFolderFields& f) {
    Bytes b(122, 0);
    PutText(b, 0, 65, f.FirstText.substr(0, 64), 0);
    PutText(b, 65, 41, f.SecondText.substr(0, 40), 0);
    b[106] = f.FirstByte;
    PutLe(b, 107, f.FirstLong, 4);
    PutLe(b, 111, 0xFFFFFFFFu, 4);
    PutLe(b, 115, f.SecondLong, 4);
    b[119] = f.SecondByte;
    PutLe(b, 120, f.Word, 2);
    return b;
}

inline OldFolderFields SampleFolder(int n) {
    const uint8_t k = static_cast<uint8_t>(n);
    return {"Mail\\Folder" + std::to_string(n), "Folder number " + std::to_string(n),
            static_cast<uint8_t>(0x10 + k), 0x04030201u + k, "Secret" + std::to_string(n),
            0xA4A3A2A1u - k, static_cast<uint8_t>(0x70 + k), static_cast<uint16_t>(0x3412 + k),
            static_cast<uint8_t>(0xE0 + k)};
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

#endif
