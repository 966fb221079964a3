/*
 * Serves the interface files compiled into the program as Brotli-compressed entries. A path is
 * looked up in the table, decompressed in full on every request and given a content type from its
 * extension. HTML answers also carry the given Content-Security-Policy.
 */
#include "shell/core/embedded.h"

#include <brotli/decode.h>

namespace orvale::shell {
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view path) {
  for (const auto& f : table)
    if (path == f.path) return &f;
  return nullptr;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return AppError::unknown("out of memory");
  std::string out;
  std::size_t avail_in = file.size;
  const uint8_t* next_in = file.data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buffer[65536];
  // Decoding runs in 64 KiB rounds for as long as the decoder needs more output. Ending in any
  // state but success counts as corrupt; that includes needing more input, which means the data
  // stopped short.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = sizeof buffer;
    uint8_t* next_out = buffer;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return AppError::unknown(std::string("corrupt embedded file ") + file.path);
  return out;
}

std::string content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},  {".png", "image/png"},       {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},      {".woff2", "font/woff2"},   {".woff", "font/woff"},      {".txt", "text/plain"},
      {".wasm", "application/wasm"}};
  // The first suffix that matches wins; an unknown extension is sent as application/octet-stream.
  for (const auto& [ext, type] : types)
    if (path.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

PageResponse serve_page_path(std::span<const EmbeddedFile> table, std::string_view path, const std::string& policy) {
  std::string wanted = path.empty() || path == "/" ? "/index.html" : std::string(path);
  const EmbeddedFile* file = find_embedded(table, wanted);
  if (!file) {
    // A missing file under /assets/ gets a 404, while any other unknown path gets index.html, so
    // in-page routes load the page itself. "/" and an empty path also mean index.html.
    if (wanted.rfind("/assets/", 0) == 0) return {404, "text/plain", "Not Found", {}};
    wanted = "/index.html";
    file = find_embedded(table, wanted);
    if (!file) return {404, "text/plain", "Not Found", {}};
  }
  auto bytes = decompress(*file);
  if (!bytes) return {500, "text/plain", bytes.error().display(), {}};
  PageResponse response{200, content_type_for(wanted), std::move(*bytes), {}};
  if (wanted.ends_with(".html")) response.headers["Content-Security-Policy"] = policy;
  return response;
}

}  // namespace orvale::shell
