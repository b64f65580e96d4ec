#include "entry_reader.h"

namespace pkunzip {

EntryReader::EntryReader(WindowedReader& data, z_stream& inflater, unsigned char* output,
                         std::size_t output_capacity)
    : data_(data), inflater_(inflater), output_(output), output_capacity_(output_capacity) {}

void EntryReader::start(const ZipEntry& entry, std::uint64_t data_offset) {
    entry_ = &entry;
    offset_ = data_offset;
    left_ = entry.compressed_size;
    produced_ = 0;
    crc_ = crc32(0L, Z_NULL, 0);
    // Some zippers write an empty file as deflate with no data at all.
    deflated_ = entry.method == kDeflated && entry.compressed_size > 0;
    ended_ = false;
    broken_ = !deflated_ && entry.compressed_size != entry.uncompressed_size;
    if (deflated_) {
        inflateReset(&inflater_);
        inflater_.avail_in = 0;
    }
}

EntryReader::Step EntryReader::next(const unsigned char** bytes, std::size_t* length) {
    if (broken_) return Step::damaged;
    return deflated_ ? next_inflated(bytes, length) : next_stored(bytes, length);
}

EntryReader::Step EntryReader::next_stored(const unsigned char** bytes, std::size_t* length) {
    if (left_ == 0) return finish();
    const unsigned char* piece = take_input(length);
    if (piece == nullptr) return Step::read_error;
    *bytes = piece;
    return count(piece, *length);
}

EntryReader::Step EntryReader::next_inflated(const unsigned char** bytes, std::size_t* length) {
    for (;;) {
        if (ended_) return finish();
        if (inflater_.avail_in == 0 && left_ > 0) {
            std::size_t size;
            const unsigned char* piece = take_input(&size);
            if (piece == nullptr) return Step::read_error;
            inflater_.next_in = const_cast<unsigned char*>(piece);
            inflater_.avail_in = static_cast<uInt>(size);
        }
        inflater_.next_out = output_;
        inflater_.avail_out = static_cast<uInt>(output_capacity_);
        int result = inflate(&inflater_, Z_NO_FLUSH);
        std::size_t made = output_capacity_ - inflater_.avail_out;
        if (result == Z_STREAM_END) {
            ended_ = true;
        } else if (result == Z_BUF_ERROR) {
            // No progress with all of the entry's data given: cut short.
            if (made == 0 && inflater_.avail_in == 0 && left_ == 0) return Step::damaged;
        } else if (result != Z_OK) {
            return Step::damaged;
        }
        if (made > 0) {
            *bytes = output_;
            *length = made;
            return count(output_, made);
        }
    }
}

const unsigned char* EntryReader::take_input(std::size_t* size) {
    *size = left_ < data_.capacity() ? static_cast<std::size_t>(left_) : data_.capacity();
    const unsigned char* piece = data_.view(offset_, *size);
    offset_ += *size;
    left_ -= *size;
    return piece;
}

EntryReader::Step EntryReader::count(const unsigned char* bytes, std::size_t length) {
    if (length > entry_->uncompressed_size - produced_) return Step::damaged;
    produced_ += length;
    crc_ = crc32(crc_, bytes, static_cast<uInt>(length));
    return Step::data;
}

EntryReader::Step EntryReader::finish() {
    if (produced_ != entry_->uncompressed_size) return Step::damaged;
    return crc_ == entry_->crc32 ? Step::done : Step::bad_crc;
}

}  // namespace pkunzip
