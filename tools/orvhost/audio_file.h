#pragma once
// Audio files as the host reads and writes them, through libsndfile: WAV,
// FLAC and the other containers it knows, integer PCM of 8 to 32 bits, the
// samples kept as the pin takes them (interleaved, little-endian, 8-bit
// unsigned). A file is written under a temporary name and renamed into
// place, so a failed run leaves no partial file behind.
#include <string>
#include <vector>

#include "ks_device_view.h"

namespace orvhost {

struct AudioClip {
    PcmFormat format;
    std::vector<UCHAR> data;  // whole frames
};

// False with the reason (libsndfile's own message where it has one).
bool ReadAudioFile(const std::string& path, AudioClip& clip, std::string& error);
// Whether a file of this name can be written in this format, before anything
// is streamed: the container comes from the extension.
bool CheckWritable(const std::string& path, const PcmFormat& format, std::string& error);
bool WriteAudioFile(const std::string& path, const AudioClip& clip, std::string& error);

}  // namespace orvhost
