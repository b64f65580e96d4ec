// The checking reader: streams one entry's data, inflating deflated ones, and
// counts and hashes every byte on the way. It ends with done only when the
// size and CRC-32 match the directory, and stops as soon as the data outgrow
// the size, so no caller can forget the check and a lying size bounds what
// an entry can write.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "byte_source.h"
#include "zip_archive.h"

namespace pkunzip {

class EntryReader {
public:
    enum class Step { data, done, damaged, bad_crc, read_error };

    // data reads the entry's bytes; inflater is initialised for raw deflate;
    // output receives inflated data. All three outlive the reader.
    EntryReader(WindowedReader& data, z_stream& inflater, unsigned char* output,
                std::size_t output_capacity);

    // Begins the entry whose data start at data_offset; entry outlives the reading.
    void start(const ZipEntry& entry, std::uint64_t data_offset);

    // Gives the next piece of data, or how the entry ended.
    Step next(const unsigned char** bytes, std::size_t* length);

private:
    Step next_stored(const unsigned char** bytes, std::size_t* length);
    Step next_inflated(const unsigned char** bytes, std::size_t* length);
    const unsigned char* take_input(std::size_t* size);
    Step count(const unsigned char* bytes, std::size_t length);
    Step finish();

    WindowedReader& data_;
    z_stream& inflater_;
    unsigned char* output_;
    std::size_t output_capacity_;
    const ZipEntry* entry_ = nullptr;
    std::uint64_t offset_ = 0;
    std::uint64_t left_ = 0;
    std::uint64_t produced_ = 0;
    uLong crc_ = 0;
    bool deflated_ = false;
    bool ended_ = false;
    bool broken_ = false;
};

}  // namespace pkunzip
