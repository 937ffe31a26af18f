#include "platform/linux/text_types.h"

#include <algorithm>

#include "platform/linux/string_part.h"

namespace clipdump::platform {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// A token of MIME's: one or more characters, none a space, a control
// character or one of its separators.
bool IsToken(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f ||
            std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// A type name as MIME reads it, with only what text types need of its
// parameters.
struct MimeType {
    std::string_view type;
    std::string_view subtype;
    bool has_charset = false;
    std::string_view charset;  // as written: a token, or a quoted string with its quotes
    bool other_parameters = false;
};

// Parses `name` as type "/" subtype *(";" parameter), where a parameter is
// name "=" (token / quoted-string), with spaces allowed around each ";"
// and "=". False when it is no MIME type.
bool ParseMimeType(std::string_view name, MimeType* mime) {
    std::size_t at = name.find(';');
    const std::string_view essence = Trimmed(Part(name, 0, at));
    const std::size_t slash = essence.find('/');
    if (slash == std::string_view::npos) return false;
    mime->type = Part(essence, 0, slash);
    mime->subtype = Part(essence, slash + 1);
    if (!IsToken(mime->type) || !IsToken(mime->subtype)) return false;
    while (at != std::string_view::npos) {
        const std::size_t equals = name.find('=', at + 1);
        if (equals == std::string_view::npos) return false;
        const std::string_view parameter = Trimmed(Part(name, at + 1, equals - at - 1));
        std::size_t start = equals + 1;
        while (start < name.size() && IsSpace(name[start])) ++start;
        std::size_t end = start;
        if (end < name.size() && name[end] == '"') {
            // To the closing quote; a backslash quotes the character after it.
            for (++end; end < name.size() && name[end] != '"'; ++end) {
                if (name[end] == '\\') ++end;
            }
            if (end >= name.size()) return false;
            ++end;
        } else {
            while (end < name.size() && name[end] != ';' && !IsSpace(name[end])) ++end;
            if (!IsToken(Part(name, start, end - start))) return false;
        }
        const std::string_view value = Part(name, start, end - start);
        while (end < name.size() && IsSpace(name[end])) ++end;
        if (end < name.size() && name[end] != ';') return false;
        if (!IsToken(parameter)) return false;
        if (EqualIgnoringCase(parameter, "charset") && !mime->has_charset) {
            mime->has_charset = true;
            mime->charset = value;
        } else {
            mime->other_parameters = true;
        }
        at = end < name.size() ? end : std::string_view::npos;
    }
    return true;
}

// Whether the value `written` (a token, or a quoted string) is `plain`,
// whatever its case.
bool ValueIs(std::string_view written, std::string_view plain) {
    if (written.empty() || written.front() != '"') return EqualIgnoringCase(written, plain);
    written = Part(written, 1, written.size() - 2);
    std::size_t i = 0;
    for (std::size_t at = 0; at < written.size(); ++at, ++i) {
        if (written[at] == '\\') ++at;
        if (i >= plain.size() || Lower(written[at]) != Lower(plain[i])) return false;
    }
    return i == plain.size();
}

}  // namespace

bool NamesType(std::string_view ours, std::string_view offered) {
    if (ours == offered) return true;
    MimeType a;
    MimeType b;
    if (!ParseMimeType(ours, &a) || !ParseMimeType(offered, &b) || a.other_parameters || b.other_parameters) {
        return false;
    }
    return EqualIgnoringCase(a.type, b.type) && EqualIgnoringCase(a.subtype, b.subtype) &&
           a.has_charset == b.has_charset && (!a.has_charset || ValueIs(b.charset, a.charset));
}

bool IsTextTypeName(std::string_view name) {
    constexpr const char* kTextTypes[] = {"UTF8_STRING", "STRING", "TEXT", "C_STRING"};
    for (const char* type : kTextTypes) {
        if (name == type) return true;
    }
    MimeType mime;
    return ParseMimeType(name, &mime) && !mime.other_parameters && EqualIgnoringCase(mime.type, "text") &&
           EqualIgnoringCase(mime.subtype, "plain");
}

}  // namespace clipdump::platform
