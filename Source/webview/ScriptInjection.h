#pragma once

#include <string>
#include <string_view>

namespace orbel
{
/** True for "text/html", with or without parameters, in any letter case. */
bool isHtmlMimeType (std::string_view mimeType) noexcept;

/** The document with the bridge script inserted as an inline script element carrying nonce,
    right after the opening head tag, so it runs before any script of the page. Without a head
    tag it follows the html tag or the doctype, and without those it opens the document. */
std::string withBridgeScript (std::string_view html, std::string_view nonce);
} // namespace orbel
