// MD5 (RFC 1321) and the two text forms of a digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace OstraToolbox {

using Md5Digest = unsigned char[16];

class Md5Context {
 public:
  Md5Context() { Reset(); }
  ~Md5Context() { Wipe(); }
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  // Writes the digest and wipes the context.
  void Final(Md5Digest digest);

 private:
  void Transform(const unsigned char* block);
  void Wipe();

  uint32_t m_state[4];
  uint32_t m_count[2];  // bits, low word first
  unsigned char m_buffer[64];
};

// Base64 of the 16 bytes: 24 characters ending in "==".
void Md5ToBase64(const Md5Digest digest, std::wstring& out);
// 32 lowercase hexadecimal digits.
void Md5ToHex(const Md5Digest digest, std::wstring& out);

}  // namespace OstraToolbox
