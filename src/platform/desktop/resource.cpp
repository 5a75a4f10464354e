// The menus and dialog templates compiled in from res/*.rc, found by name.
//
// The scripts are a small subset of the familiar resource-script shape:
//   NAME MENU  BEGIN  MENUITEM "text", id ...  END
//   NAME DIALOG x, y, cx, cy  STYLE flags  CAPTION "text"
//   BEGIN  CONTROL "text", id, "class", flags, x, y, cx, cy ...  END
// Flags are style names joined by '|'; adjacent strings are joined, and VERSION
// is the program's major.minor version.  Scripts are UTF-8; texts come out in
// Windows-1252.
#include <QDir>
#include <QFile>
#include <QString>
#include <cctype>
#include <map>
#include <optional>

#include "platform/desktop/resource.h"
#include "platform/desktop/text.h"

namespace {

// Word, String and Punct fill text, Number fills only number. A fresh Token is End, which next()
// also returns each time it is called past the end of the script.
struct Token {
    enum Type { End, Word, Number, String, Punct } type = End;
    std::string text;
    long number = 0;
};

class Lexer {
public:
    explicit Lexer(std::string source) : s_(std::move(source)) {}

    Token next()
    {
        skip();
        Token t;
        if (i_ >= s_.size()) return t;
        const char c = s_[i_];
        if (c == '"') {
            t.type = Token::String;
            // A backslash takes the next character as it stands, so \" puts a quote in the text
            // and \n just the letter n. A string left open runs to the end of the script; the step
            // over its closing quote then goes past the end, which the >= test above allows for.
            for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
                if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
                t.text += s_[i_];
            }
            ++i_;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            t.type = Token::Number;
            size_t used = 0;
            // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8 and 10 is ten. used counts the
            // characters that belonged to the number, sign and prefix included.
            t.number = std::stol(s_.substr(i_), &used, 0);
            i_ += used;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.type = Token::Word;
            while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_'))
                t.text += s_[i_++];
        } else {
            t.type = Token::Punct;
            t.text = std::string(1, c);
            ++i_;
        }
        return t;
    }

private:
    void skip()
    {
        while (i_ < s_.size()) {
            if (std::isspace(static_cast<unsigned char>(s_[i_]))) {
                ++i_;
            } else if (s_.compare(i_, 2, "//") == 0) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else {
                break;
            }
        }
    }

    std::string s_;
    size_t i_ = 0;
};

// Names are matched exactly, case included. One missing from this table makes flags() fail, and
// with it the whole dialog that uses it.
const std::map<std::string, DWORD>& StyleNames()
{
    static const std::map<std::string, DWORD> names = {
        {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"ES_LEFT", ES_LEFT},
        {"ES_MULTILINE", ES_MULTILINE},
        {"ES_UPPERCASE", ES_UPPERCASE},
        {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
    };
    return names;
}

std::string ShortVersion()
{
    const std::string full = BRINDLOX_VERSION;
    const size_t first = full.find('.');
    // Without a first dot the second search is skipped, and an end of npos makes substr take
    // everything: 1.2.3 gives 1.2, while 1.2 and 7 stay whole.
    const size_t second = first == std::string::npos ? first : full.find('.', first + 1);
    return full.substr(0, second);
}

std::string ToCp1252(const std::string& utf8)
{
    QByteArray out;
    EncodeCp1252(QString::fromStdString(utf8), out);
    return out.toStdString();
}

struct Resources {
    std::map<std::string, std::vector<MenuItemResource>> menus;
    std::map<std::string, DialogResource> dialogs;
};

// A recursive-descent reader; a malformed resource is dropped, the rest stay.
class Parser {
public:
    // tok_ is the next token not yet consumed. It is filled here because parse() and the readers
    // below look at it before they advance.
    explicit Parser(std::string source) : lex_(std::move(source)) { advance(); }

    void parse(Resources& out)
    {
        while (tok_.type != Token::End) {
            if (tok_.type != Token::Word) {
                advance();
                continue;
            }
            // A word counts as a name only if MENU or DIALOG follows. Otherwise the following
            // token is tried afresh as a name, which is also how reading picks up after a
            // malformed resource: its leftover tokens pass by until a new pair turns up.
            const std::string name = tok_.text;
            advance();
            if (isWord("MENU")) {
                advance();
                std::vector<MenuItemResource> items;
                // Read into a local first, so a menu that breaks off halfway leaves nothing in
                // out. A name met twice keeps the later definition.
                if (menu(items)) out.menus[name] = items;
            } else if (isWord("DIALOG")) {
                advance();
                DialogResource d{};
                if (dialog(d)) out.dialogs[name] = d;
            }
        }
    }

private:
    void advance() { tok_ = lex_.next(); }
    bool isWord(const char* w) const { return tok_.type == Token::Word && tok_.text == w; }
    bool isPunct(char c) const { return tok_.type == Token::Punct && tok_.text[0] == c; }
    bool comma()
    {
        if (!isPunct(',')) return false;
        advance();
        return true;
    }
    std::optional<long> number()
    {
        if (tok_.type != Token::Number) return std::nullopt;
        const long n = tok_.number;
        advance();
        return n;
    }
    std::optional<std::string> text()
    {
        std::string s;
        bool any = false;
        // any turns true only in the loop's step, after a piece was taken, so "" is a valid empty
        // text while no string at all is a failure. With version 1.2.3, "About " VERSION "!" gives
        // About 1.2!
        for (;; any = true) {
            if (tok_.type == Token::String)
                s += tok_.text;
            else if (isWord("VERSION"))
                s += ShortVersion();
            else
                break;
            advance();
        }
        if (!any) return std::nullopt;
        return ToCp1252(s);
    }
    std::optional<DWORD> flags()
    {
        DWORD style = 0;
        for (;;) {
            if (tok_.type == Token::Number) {
                style |= static_cast<DWORD>(tok_.number);
            } else {
                auto it = tok_.type == Token::Word ? StyleNames().find(tok_.text) : StyleNames().end();
                if (it == StyleNames().end()) return std::nullopt;
                style |= it->second;
            }
            advance();
            // Another '|' demands another term, so a trailing one fails the dialog.
            if (!isPunct('|')) return style;
            advance();
        }
    }
    bool menu(std::vector<MenuItemResource>& items)
    {
        if (!isWord("BEGIN")) return false;
        // The End token is no MENUITEM either, so a script that stops before END fails here
        // instead of looping.
        for (advance(); !isWord("END");) {
            if (!isWord("MENUITEM")) return false;
            advance();
            auto t = text();
            if (!t || !comma()) return false;
            auto id = number();
            if (!id) return false;
            items.push_back({*t, static_cast<int>(*id)});
        }
        advance();
        return true;
    }
    // Writes its results only once all four numbers and the three commas between them have been
    // read; no comma is taken after the last.
    bool four(int& a, int& b, int& c, int& d)
    {
        auto x = number();
        if (!x || !comma()) return false;
        auto y = number();
        if (!y || !comma()) return false;
        auto w = number();
        if (!w || !comma()) return false;
        auto h = number();
        if (!h) return false;
        a = static_cast<int>(*x), b = static_cast<int>(*y), c = static_cast<int>(*w),
        d = static_cast<int>(*h);
        return true;
    }
    bool dialog(DialogResource& d)
    {
        if (!four(d.x, d.y, d.cx, d.cy)) return false;
        // STYLE and CAPTION may come in either order or not at all. A repeated one replaces the
        // earlier, and a missing one leaves the zero style or empty caption the caller started
        // with.
        for (;;) {
            if (isWord("STYLE")) {
                advance();
                auto s = flags();
                if (!s) return false;
                d.style = *s;
            } else if (isWord("CAPTION")) {
                advance();
                auto t = text();
                if (!t) return false;
                d.caption = *t;
            } else {
                break;
            }
        }
        if (!isWord("BEGIN")) return false;
        for (advance(); !isWord("END");) {
            if (!isWord("CONTROL")) return false;
            advance();
            ControlResource c{};
            auto t = text();
            if (!t || !comma()) return false;
            c.text = *t;
            auto id = number();
            if (!id || !comma()) return false;
            c.id = static_cast<int>(*id);
            // The class is one string taken raw: unlike the control's text it is neither joined
            // nor converted, and VERSION is not accepted.
            if (tok_.type != Token::String) return false;
            c.className = tok_.text;
            advance();
            if (!comma()) return false;
            auto s = flags();
            if (!s || !comma()) return false;
            c.style = *s;
            if (!four(c.x, c.y, c.cx, c.cy)) return false;
            d.controls.push_back(c);
        }
        advance();
        return true;
    }

    Lexer lex_;
    Token tok_;
};

const Resources& AllResources()
{
    // Read once, at the first lookup, and kept from then on. Files go into the same maps in name
    // order, so of two menus or two dialogs with one name the later file's wins. A file that
    // cannot be opened is passed over.
    static const Resources resources = [] {
        Resources r;
        const QDir dir(QStringLiteral(":/res"));
        for (const QString& name : dir.entryList({QStringLiteral("*.rc")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) Parser(file.readAll().toStdString()).parse(r);
        }
        return r;
    }();
    return resources;
}

// Copies the resource, so the caller may change what it gets. On a null or unknown name out stays
// as it was.
template <class T>
bool Lookup(const std::map<std::string, T>& resources, const char* name, T& out)
{
    if (!name) return false;
    auto it = resources.find(name);
    if (it == resources.end()) return false;
    out = it->second;
    return true;
}

}  // namespace

bool FindMenuResource(const char* name, std::vector<MenuItemResource>& items)
{
    return Lookup(AllResources().menus, name, items);
}

bool FindDialogResource(const char* name, DialogResource& dialog)
{
    return Lookup(AllResources().dialogs, name, dialog);
}
