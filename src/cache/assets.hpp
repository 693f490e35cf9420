#pragma once

// The files whose calls name an asset file (an SVG or image loaded by a literal path). Results
// computed from such files depend on files outside the sources, which the entries do not yet
// record, so they are never stored.

#include <set>

#include "source/file_id.hpp"

namespace vesk::frontend::names {
struct NameResolution;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
}

namespace vesk::cache {

// Every file holding a construction of SVGMobject or ImageMobject whose path argument (the
// keyword `file_name` or `filename_or_array`, else the first positional argument) is a plain,
// non-empty string literal not starting with "~".
std::set<source::FileId> asset_call_files(const frontend::names::NameResolution& names,
                                          const knowledge::KnowledgeProfile& profile);

}  // namespace vesk::cache
