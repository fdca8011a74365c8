// The one line a later start sends to the running copy.
#include "SingleInstance.h"

namespace Vorla {

namespace {

// The order follows TKnock::EAsk's values, since encoding and decoding cast between the enum and
// this index.
constexpr std::string_view kAsks[] = {"show", "quit", "add"};

// Printable ASCII without spaces, within kMaxTokenLength, so a token never splits or ends the
// line.
bool TokenLooksRight(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenLength) return false;
    for (char c : token)
        if (c <= ' ' || c > '~') return false;
    return true;
}

} // namespace

std::string EncodeKnock(const TKnock& Knock) {
    std::string line(kAsks[static_cast<int>(Knock.Ask)]);
    // A token that fails the check is left off, and only the ask is sent.
    if (TokenLooksRight(Knock.ActivationToken)) line += " " + Knock.ActivationToken;
    return line + "\n";
}

std::optional<TKnock> DecodeKnock(std::string_view Line) {
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.remove_suffix(1);
    TKnock knock;
    // An empty line decodes as the default knock.
    if (Line.empty() || Line == "S") return knock; // an older copy's bare knock
    const size_t blank = Line.find(' ');
    const std::string_view ask = Line.substr(0, blank);
    size_t i = 0;
    while (i < std::size(kAsks) && kAsks[i] != ask)
        ++i;
    // An unknown ask gives nullopt, while a bad token is dropped and the ask kept.
    if (i == std::size(kAsks)) return std::nullopt;
    knock.Ask = static_cast<TKnock::EAsk>(i);
    if (blank != std::string_view::npos && TokenLooksRight(Line.substr(blank + 1)))
        knock.ActivationToken = std::string(Line.substr(blank + 1));
    return knock;
}

} // namespace Vorla
