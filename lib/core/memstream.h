#pragma once
// Standard streams over a STRING: a stream buffer that reads a STRING in blocks
// of 8 characters or appends to it in groups of up to 8.

#include "core/strings.h"

#include <istream>
#include <ostream>
#include <streambuf>

namespace vesk {

// Reads from or appends to a STRING it references; the STRING outlives the buffer.
// Up to 8 characters can be put back in front of a freshly filled block.
template <typename S, typename C> class BasicMemoryStreamBuf : public std::basic_streambuf<C> {
public:
    using Base = std::basic_streambuf<C>;
    using typename Base::int_type;
    using typename Base::off_type;
    using typename Base::pos_type;
    using typename Base::traits_type;

    explicit BasicMemoryStreamBuf(S& text);
    // Pending written characters still reach the STRING.
    ~BasicMemoryStreamBuf() override;

protected:
    // Seeks the read side; a position outside the text fails and changes nothing.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode sides) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode sides) override;
    std::streamsize showmanyc() override;
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int_type pbackfail(int_type c) override;
    int sync() override;

private:
    static constexpr int putbackSize = 8;
    static constexpr int blockSize = 8;

    C* buffer() { return area + putbackSize; }
    off_type currentPosition() { return blockStart + (this->gptr() - buffer()); }
    pos_type seekTo(off_type base, off_type offset, std::ios_base::openmode sides);

    C area[putbackSize + blockSize]; // the putback area, then the block shared by both sides
    S* text;
    off_type readPosition = 0;
    off_type blockStart = 0;
};

// An input stream over its own (shared) copy of a STRING.
template <typename S, typename C> class BasicIMemoryStream : public std::basic_istream<C> {
public:
    explicit BasicIMemoryStream(const S& text);

private:
    S text;
    BasicMemoryStreamBuf<S, C> buffer;
};

// An output stream that appends to a STRING; everything written has reached it
// at every flush and when the stream is destroyed.
template <typename S, typename C> class BasicOMemoryStream : public std::basic_ostream<C> {
public:
    explicit BasicOMemoryStream(S& text);

private:
    BasicMemoryStreamBuf<S, C> buffer;
};

extern template class BasicMemoryStreamBuf<STRING, char>;
extern template class BasicIMemoryStream<STRING, char>;
extern template class BasicOMemoryStream<STRING, char>;

using iSTRINGstream = BasicIMemoryStream<STRING, char>;

} // namespace vesk
