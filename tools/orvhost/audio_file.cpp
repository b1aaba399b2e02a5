/*
 * Turns audio files into interleaved PCM bytes and back, with libsndfile's left-justified 32-bit
 * integers as the step between. Reading refuses a file that is cut short, is not integer PCM or is
 * too long before it fills the clip's samples. Writing first checks the name, format and folder,
 * then fills a temporary file, closes it and renames it over the target. The format tables serve
 * both ways: the sample type gives the bit depth on reading, and the extension and bit depth give
 * the libsndfile format on writing. Failures return false with a message that starts with the
 * path.
 */
#include "audio_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>

#include "output_paths.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

struct Container {
    const char* extension;
    int major;
};
// Extensions are listed in lower case with their dot, as WriteFormat compares them.
const Container kContainers[] = {
    {".wav", SF_FORMAT_WAV}, {".flac", SF_FORMAT_FLAC}, {".aiff", SF_FORMAT_AIFF}, {".aif", SF_FORMAT_AIFF},
    {".au", SF_FORMAT_AU},   {".caf", SF_FORMAT_CAF},   {".w64", SF_FORMAT_W64},
};

struct SampleType {
    int subtype;
    ULONG bits;
};
// 8 bits stand here twice, unsigned and signed: BitsOf takes either, while WriteFormat has to
// choose one by container.
const SampleType kSampleTypes[] = {
    {SF_FORMAT_PCM_U8, 8}, {SF_FORMAT_PCM_S8, 8}, {SF_FORMAT_PCM_16, 16}, {SF_FORMAT_PCM_24, 24}, {SF_FORMAT_PCM_32, 32},
};

struct CloseSndfile {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, CloseSndfile>;

// Gives 0 for a sample type outside the table, such as floating point, which ReadAudioFile takes
// as a refusal.
ULONG BitsOf(int format) {
    for (const SampleType& row : kSampleTypes)
        if ((format & SF_FORMAT_SUBMASK) == row.subtype) return row.bits;
    return 0;
}

// Gives the libsndfile format for a file name and PCM format, or 0 when the extension or bit depth
// is not in the tables. "Take.WAV" with 16 bits gives SF_FORMAT_WAV | SF_FORMAT_PCM_16; a depth of
// 20 bits gives 0.
int WriteFormat(const std::string& path, const PcmFormat& format) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    int major = 0;
    for (const Container& row : kContainers)
        if (extension == row.extension) major = row.major;
    if (major == 0) return 0;
    // WAV keeps 8-bit samples unsigned, every other container signed.
    int subtype = 0;
    // For 8 bits the two sides of the comparison must agree: .wav takes the PCM_U8 row, .flac the
    // PCM_S8 row. Other depths match a single row.
    for (const SampleType& row : kSampleTypes)
        if (row.bits == format.bits && (format.bits != 8 || (row.subtype == SF_FORMAT_PCM_U8) == (major == SF_FORMAT_WAV)))
            subtype = row.subtype;
    return subtype == 0 ? 0 : major | subtype;
}

// libsndfile gives every sample as a left-justified 32-bit integer.
void PackSample(int sample, ULONG bits, UCHAR* out) {
    // The top byte runs from -128 to 127, and adding 128 makes it unsigned: silence becomes 128,
    // the lowest sample 0.
    if (bits == 8) {
        out[0] = static_cast<UCHAR>((sample >> 24) + 128);
        return;
    }
    // Keeps the top bits and stores them lowest byte first: at 16 bits, 0x12340000 becomes 0x1234
    // and is stored as 34 12. The shift is made unsigned so that no sign bits come in from above.
    const uint32_t word = static_cast<uint32_t>(sample) >> (32 - bits);
    for (ULONG i = 0; i < bits / 8; ++i) out[i] = static_cast<UCHAR>(word >> (8 * i));
}

// The inverse of PackSample. The bytes go back to the top of the word, so the sample's sign bit
// lands in bit 31 and the low bits are zero: 34 12 at 16 bits gives 0x12340000.
int UnpackSample(const UCHAR* in, ULONG bits) {
    if (bits == 8) return static_cast<int>(static_cast<uint32_t>(in[0] - 128) << 24);
    uint32_t word = 0;
    for (ULONG i = 0; i < bits / 8; ++i) word |= uint32_t{in[i]} << (8 * i);
    return static_cast<int>(word << (32 - bits));
}

// libsndfile reads a WAV file cut short as far as it goes and only notes in
// its log that the data chunk announced more: that note, or empty.
std::string CutShortNote(SNDFILE* file) {
    std::string log(4096, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(log.find('\0'));
    for (size_t start = 0; start < log.size();) {
        // The last line may have no newline; find then gives npos, and the minimum takes the end
        // of the log instead.
        const size_t end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        if (line.starts_with("data") && line.find("(should be") != std::string::npos) return line;
        start = end + 1;
    }
    return {};
}

// The containers a file's first bytes name. A file that begins as one and
// still does not open was cut short or damaged in its header (a FLAC file
// cut inside its metadata gets only the decoder's bare error).
struct ContainerMagic {
    std::string_view magic;
    const char* name;
};
constexpr ContainerMagic kContainerMagics[] = {{"fLaC", "FLAC"}, {"RIFF", "WAV"}, {"FORM", "AIFF"}, {"caff", "CAF"}};

// Words the reason after sf_open has failed; sf_strerror(nullptr) gives the message for that
// failed open. A file of fewer than four bytes, or one that cannot be read, gives a shorter view
// that matches no magic, and so just the library's message.
std::string OpenFailure(const std::string& path) {
    char start[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(start, sizeof(start));
    const std::string_view first(start, static_cast<size_t>(in.gcount()));
    for (const ContainerMagic& row : kContainerMagics)
        if (first == row.magic)
            return path + ": the file begins as " + row.name + " but its header does not read: it is cut short or " +
                   "damaged (" + sf_strerror(nullptr) + ")";
    return path + ": " + sf_strerror(nullptr);
}

}  // namespace

bool ReadAudioFile(const std::string& path, AudioClip& clip, std::string& error) {
    SF_INFO info{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = OpenFailure(path);
        return false;
    }
    // Checked before the format and size, since libsndfile opens such a file without an error.
    if (const std::string note = CutShortNote(file.get()); !note.empty()) {
        error = path + ": the file is shorter than its header says (" + note + ")";
        return false;
    }
    const ULONG bits = BitsOf(info.format);
    if (bits == 0) {
        error = path + ": only integer PCM of 8 to 32 bits can be played";
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        error = path + ": the file names no channels or no sample rate";
        return false;
    }
    clip.format = {static_cast<ULONG>(info.channels), static_cast<ULONG>(info.samplerate), bits};
    const uint64_t samples = static_cast<uint64_t>(info.frames) * static_cast<uint64_t>(info.channels);
    // The size of the packed samples in the clip, not of the 32-bit integers read; it is checked
    // before either buffer is allocated.
    const uint64_t bytes = samples * (bits / 8);
    if (bytes > ULONG(-1)) {  // one KS stream buffer at most
        error = path + ": longer than the host can play in one run";
        return false;
    }
    std::vector<int> samplesRead(samples);
    const sf_count_t frames = sf_readf_int(file.get(), samplesRead.data(), info.frames);
    // A second check for missing data, by the frames really delivered; it catches what the log did
    // not mention.
    if (frames != info.frames) {
        error = path + ": the file is shorter than its header says (" + std::to_string(frames) + " of " +
                std::to_string(info.frames) + " frames)";
        return false;
    }
    clip.data.resize(bytes);
    // Sample i starts at byte i * (bits / 8): at 24 bits, sample 3 is at byte 9.
    for (uint64_t i = 0; i < samples; ++i) PackSample(samplesRead[i], bits, clip.data.data() + i * (bits / 8));
    return true;
}

bool CheckWritable(const std::string& path, const PcmFormat& format, std::string& error) {
    // A folder first: its name says nothing of a container, whatever it ends with.
    std::error_code status;
    if (fs::is_directory(path, status)) {
        error = path + ": is a folder (name a file in it)";
        return false;
    }
    SF_INFO info{};
    info.channels = static_cast<int>(format.channels);
    info.samplerate = static_cast<int>(format.rate);
    info.format = WriteFormat(path, format);
    // A format of 0 is refused at once; otherwise libsndfile decides whether the container takes
    // this sample type, channel count and rate.
    if (info.format == 0 || !sf_format_check(&info)) {
        error = path + ": cannot write " + FormatText(format) + " in a file of this name (use .wav, .flac, .aiff, "
                ".au, .caf or .w64)";
        return false;
    }
    // A bare name such as "out.wav" has an empty parent path; made absolute first, it gives the
    // current folder.
    const fs::path folder = fs::absolute(fs::path(path)).parent_path();
    if (!fs::is_directory(folder, status)) {
        error = path + ": no such folder";
        return false;
    }
    if (!IsWritableFolder(folder) || !IsReplaceableFile(path)) {
        error = path + ": cannot write there (read-only)";
        return false;
    }
    return true;
}

bool WriteAudioFile(const std::string& path, const AudioClip& clip, std::string& error) {
    // Also guards the divisions below: a clip with 0 bits has no row in kSampleTypes and is
    // refused here.
    if (!CheckWritable(path, clip.format, error)) return false;
    SF_INFO info{};
    info.channels = static_cast<int>(clip.format.channels);
    info.samplerate = static_cast<int>(clip.format.rate);
    info.format = WriteFormat(path, clip.format);
    const fs::path target(path);
    std::string hidden = ".";  // a dot file beside the target, so that the rename stays on one disk
    hidden += target.filename().string();
    hidden += ".part";
    hidden += std::to_string(getpid());
    // "out.flac" written by process 41 goes through ".out.flac.part41". The container comes from
    // info.format, so this odd ending does not matter.
    const fs::path temporary = target.parent_path() / hidden;
    const ULONG sampleBytes = clip.format.bits / 8;
    std::vector<int> samples(clip.data.size() / sampleBytes);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = UnpackSample(clip.data.data() + i * sampleBytes, clip.format.bits);
    {
        SndfileHandle file(sf_open(temporary.c_str(), SFM_WRITE, &info));
        if (!file) {
            error = path + ": " + sf_strerror(nullptr);
            return false;
        }
        const sf_count_t frames = static_cast<sf_count_t>(samples.size() / clip.format.channels);
        if (sf_writef_int(file.get(), samples.data(), frames) != frames) {
            // The message belongs to the open handle, so it is taken before reset closes it; the
            // partial file is removed after that.
            error = path + ": " + sf_strerror(file.get());
            file.reset();
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code status;
    // Replaces an existing target in one step. Until then the old file is untouched, and if the
    // rename fails only the temporary file is removed.
    fs::rename(temporary, target, status);
    if (status) {
        error = path + ": " + status.message();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace orvhost
