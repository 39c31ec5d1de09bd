// Static files of the content folder: which request paths are static (the last
// segment has one of the known file types), how a path maps into the folder, and the
// reply (content, Content-Type, Last-Modified; 304 when the browser's copy is current;
// 404 when there is no such file).
//
// A request path never reaches outside the folder: each segment is decoded on its own
// and refused when it is empty, "." or "..", starts with ".", or holds "/", "\" or NUL
// after decoding; the file found is resolved (symlinks included) and must lie inside
// the resolved folder.
//
// Threads: free functions, safe from any thread; they read the file system only.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "services/HttpMessage.h"

namespace appweb::host {

// The Content-Type of a static path, or "" when its type is not served statically.
std::string_view StaticContentType(std::string_view path);

// True when the request is for a static file (its type is known).
inline bool IsStaticPath(std::string_view path) { return !StaticContentType(path).empty(); }

// The regular file inside root (an absolute, resolved folder) that the request path
// names, or nullopt.
std::optional<std::filesystem::path> ResolveStaticPath(const std::filesystem::path& root,
                                                       std::string_view path);

// The reply for a static request: 200 with the file, 304 when ifModifiedSince is not
// older than the file, 404 when it cannot be found or read.
services::THttpReply ServeStaticFile(const std::filesystem::path& root, std::string_view path,
                                     std::string_view ifModifiedSince);

}  // namespace appweb::host
