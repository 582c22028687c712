/*
 * Takes the selection words out of a command line and turns them into TSelectionPart values,
 * leaving the other words in argv for the command's own parser. TakeSelectionWords makes one pass
 * over argv, and the readers advance its index by reference past the values they take. They share
 * one sError, and several of them return whether it is still empty, so it has to be empty when
 * TakeSelectionWords is called. Otherwise a well-formed option would count as failed.
 */
#include "SelectionWords.h"

#include "Parse.h"

#include <optional>

namespace tessaly::cli {
namespace {

// Two dashes are needed at the very start, so a negative number such as -3 still counts as a
// value.
bool IsOption(const std::string& sWord) { return sWord.rfind("--", 0) == 0; }

// The words of one selection option, from argv[i] on, each of which must be given.
class Reader {
public:
    Reader(int argc, char** argv, int& i, std::string& sError)
        : m_argc(argc), m_argv(argv), m_i(i), m_sError(sError) {}

    // The next n values of option sName; false after saying it needs them.
    bool Values(const std::string& sName, int n, std::vector<std::string>& values) {
        values.clear();
        // Stops at the next option as well as at the end: --rect 0 1 --band finds two values and
        // reports that --rect needs 4. Words beyond n are left unread.
        while (static_cast<int>(values.size()) < n && m_i + 1 < m_argc &&
               !IsOption(m_argv[m_i + 1]))
            values.push_back(m_argv[++m_i]);
        if (static_cast<int>(values.size()) == n) return true;
        m_sError = sName + " needs " + std::to_string(n) + " value(s)";
        return false;
    }
    // pOut needs room for n numbers. On a bad value it may already be partly filled, so it is to
    // be used only after true. pWhat completes the error message.
    bool Numbers(const std::string& sName, int n, const char* pWhat, double* pOut) {
        std::vector<std::string> values;
        if (!Values(sName, n, values)) return false;
        for (int k = 0; k < n; ++k) {
            const std::optional<double> d = ParseDouble(values[k]);
            if (!d) {
                m_sError = sName + " takes " + pWhat;
                return false;
            }
            pOut[k] = *d;
        }
        return true;
    }
    // Whether the next word is the option sName (an optional one of the word being read).
    bool Follows(const std::string& sName) const {
        return m_i + 1 < m_argc && std::string(m_argv[m_i + 1]) == sName;
    }
    void Skip() { ++m_i; }

private:
    int m_argc;
    char** m_argv;
    // The caller's own loop index, left on the last word taken, so that the loop's ++i lands on
    // the first unread one.
    int& m_i;
    std::string& m_sError;
};

constexpr const char* kRectValues = "the times T0 T1 in seconds and the frequencies F0 F1 in Hz";

bool ReadRect(Reader& reader, TSelectionPart& part, std::string& sError) {
    double d[4] = {};
    if (!reader.Numbers("--rect", 4, kRectValues, d)) return false;
    // The kind is not set here: a rectangle relies on the part's default. Equal bounds pass the
    // tests below; only reversed ones are refused.
    part.rect = {d[0], d[1], d[2], d[3]};
    if (d[0] > d[1]) sError = "--rect: T0 is after T1";
    else if (d[2] > d[3]) sError = "--rect: F0 is above F1";
    return sError.empty();
}

bool ReadBand(Reader& reader, TSelectionPart& part, std::string& sError) {
    double d[2] = {};
    if (!reader.Numbers("--band", 2, "the frequencies F0 F1 in Hz", d)) return false;
    part.kind = TSelectionPart::Kind::Band;
    part.rect.dF0 = d[0];
    part.rect.dF1 = d[1];
    if (d[0] > d[1]) sError = "--band: F0 is above F1";
    return sError.empty();
}

// Corners T,F until the next option; at least three.
bool ReadPolygon(int argc, char** argv, int& i, TSelectionPart& part, std::string& sError) {
    part.kind = TSelectionPart::Kind::Polygon;
    // Every word up to the next option is taken as a corner. A file name straight after the
    // corners would be read as one and refused, so it has to come before --polygon or after
    // another option.
    while (i + 1 < argc && !IsOption(argv[i + 1])) {
        const std::string sCorner = argv[++i];
        // Splits at the first comma: 1.5,440 gives t = 1.5 and f = 440. Without a comma both stay
        // empty and the word is refused.
        const std::size_t iComma = sCorner.find(',');
        const std::optional<double> t =
            iComma == std::string::npos ? std::nullopt : ParseDouble(sCorner.substr(0, iComma));
        const std::optional<double> f =
            iComma == std::string::npos ? std::nullopt : ParseDouble(sCorner.substr(iComma + 1));
        if (!t || !f) {
            sError = "--polygon takes corners T,F (seconds,Hz), not " + sCorner;
            return false;
        }
        part.corners.push_back({*t, *f});
    }
    if (part.corners.size() >= 3) return true;
    sError = "--polygon takes at least three corners T,F";
    return false;
}

bool ReadWand(Reader& reader, TSelectionPart& part, std::string& sError) {
    double d[3] = {};
    if (!reader.Numbers("--wand", 3, "a time T in seconds, a frequency F in Hz and a tolerance DB",
                        d))
        return false;
    part.kind = TSelectionPart::Kind::Wand;
    // A wand starts from a point, so only the first time and the first frequency of rect are
    // filled.
    part.rect.dT0 = d[0];
    part.rect.dF0 = d[1];
    part.dToleranceDb = d[2];
    if (d[2] < 0) sError = "--wand: the tolerance is a number of dB from 0 up";
    return sError.empty();
}

bool ReadPartial(Reader& reader, TSelectionPart& part, std::string& sError) {
    double d[3] = {};
    if (!reader.Numbers("--partial", 3, "the times T0 T1 in seconds and a frequency F in Hz", d))
        return false;
    part.kind = TSelectionPart::Kind::Partial;
    part.rect.dT0 = d[0];
    part.rect.dT1 = d[1];
    part.rect.dF0 = d[2];
    if (d[0] > d[1]) {
        sError = "--partial: T0 is after T1";
        return false;
    }
    // Goes round again as long as a pass took something, so the two options may come in either
    // order. With --width 50 --overtones 4 the first pass takes the width, the second the
    // overtones, and the third finds nothing and ends. A repeated option replaces the earlier
    // value.
    for (bool bMore = true; bMore;) {
        bMore = false;
        if (reader.Follows("--overtones")) {
            reader.Skip();
            double k = 0;
            if (!reader.Numbers("--overtones", 1, "the highest multiple K, from 1 up", &k))
                return false;
            // Checked as a double before the cast: 2.5 fails the floor test, NaN fails it too as
            // it never equals itself, and the upper bound keeps the value within int.
            if (k < 1 || k != std::floor(k) || k > 100000) {
                sError = "--overtones takes the highest multiple K, from 1 up";
                return false;
            }
            part.iHighest = static_cast<int>(k);
            bMore = true;
        }
        if (reader.Follows("--width")) {
            reader.Skip();
            if (!reader.Numbers("--width", 1, "a width in Hz above 0", &part.dWidthHz))
                return false;
            // Written as a negation so that NaN is refused along with zero and negative widths.
            if (!(part.dWidthHz > 0)) {
                sError = "--width takes a width in Hz above 0";
                return false;
            }
            bMore = true;
        }
    }
    return true;
}

} // namespace

// True also for no parts at all, as long as --invert was not given.
bool SelectionWords::OnlyRects() const {
    for (const TSelectionPart& part : parts)
        if (part.kind != TSelectionPart::Kind::Rect) return false;
    return !bInvert;
}

bool TakeSelectionWords(int& argc, char** argv, SelectionWords& words, std::string& sError) {
    // Kept words are moved down in place, and iKept never passes i, so no unread word is
    // overwritten. For prog edit in.png --rect 0 1 100 200 out.png, out.png moves from argv[8] to
    // argv[3] and argc becomes 4.
    int iKept = 2;
    for (int i = 2; i < argc; ++i) {
        const std::string sWord = argv[i];
        const bool bSelection = sWord == "--rect" || sWord == "--band" || sWord == "--polygon" ||
                                sWord == "--wand" || sWord == "--partial";
        // ReadPartial consumes these itself, so meeting one here means it did not follow a
        // --partial.
        if (sWord == "--overtones" || sWord == "--width") {
            sError = sWord + " goes right after --partial T0 T1 F";
            return false;
        }
        if (sWord == "--invert") {
            if (words.bInvert) {
                sError = "--invert is given twice";
                return false;
            }
            words.bInvert = true;
            continue;
        }
        if (!bSelection) {
            argv[iKept++] = argv[i];
            continue;
        }
        if (words.bInvert) {
            sError = "--invert goes after every selection";
            return false;
        }
        TSelectionPart part;
        Reader reader(argc, argv, i, sError);
        bool bRead = false;
        if (sWord == "--rect") bRead = ReadRect(reader, part, sError);
        else if (sWord == "--band") bRead = ReadBand(reader, part, sError);
        else if (sWord == "--polygon") bRead = ReadPolygon(argc, argv, i, part, sError);
        else if (sWord == "--wand") bRead = ReadWand(reader, part, sError);
        else bRead = ReadPartial(reader, part, sError);
        if (!bRead) return false;
        words.parts.push_back(std::move(part));
    }
    // Set only on success. After a false return argc is unchanged while argv may already be partly
    // shifted, so the words should not be parsed further.
    argc = iKept;
    return true;
}

} // namespace tessaly::cli
