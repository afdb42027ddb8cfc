/*
 * Reads the sync answer's JSON through nlohmann's SAX interface instead of building a document,
 * and copies it with the login key masked. Read hands each parse event to an AnswerReader, which
 * keeps only the top-level flag and the rows of the top-level data array and fills a TSynAnswer as
 * it goes. Copy hands the events to an AnswerWriter, which writes compact JSON back out. Both
 * share DepthCounter, so a nesting deeper than kMaxDepth, binary data or any syntax error ends the
 * parse, and each entry point then returns an empty result.
 */
#include "net/SynAnswer.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "platform/Charset.h"

namespace {

using Json = nlohmann::json;

// True for empty text and for text of only spaces, tabs and line breaks; a row whose site or story
// id is blank by this test is dropped.
bool Blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// What the sync takes from a value: the text of a string, the digits of a
// number; anything else has none.
struct Scalar {
    bool textual = false;
    // The value as UTF-8; it is converted with Utf8ToAnsi only where the answer stores it.
    std::string utf8;
};

// The parser's events with the nesting counted: a value opened deeper than
// the limit ends the parse, so no later step ever meets such a nesting.
class DepthCounter : public nlohmann::json_sax<Json> {
  public:
    // Returning false stops sax_parse, which then returns false, so Read and Copy give their empty
    // results.
    bool binary(binary_t&) override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  protected:
    // A container handler calls Open only after its own Value or Separate work. A handler
    // therefore sees Depth() as the number of containers enclosing the value: 0 for the top value,
    // 1 for members of the top object.
    bool Open() { return ++depth_ <= TSynAnswer::kMaxDepth; }
    void Close() { --depth_; }
    int Depth() const { return depth_; }

  private:
    int depth_ = 0;
};

// Takes the flag and the rows of data, nothing else.
class AnswerReader final : public DepthCounter {
  public:
    explicit AnswerReader(TSynAnswer& answer) : answer_(answer) {}

    bool FlagFound() const { return flagFound_; }

    bool null() override { return Value(Opens::Nothing, {}); }
    bool boolean(bool) override { return Value(Opens::Nothing, {}); }
    bool number_integer(number_integer_t value) override {
        return Value(Opens::Nothing, {true, std::to_string(value)});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Value(Opens::Nothing, {true, std::to_string(value)});
    }
    // As written: an id sent as a bare number longer than any integer
    // arrives here, and its rounded value would name another chapter.
    bool number_float(number_float_t, const string_t& written) override {
        return Value(Opens::Nothing, {true, written});
    }
    bool string(string_t& value) override {
        return Value(Opens::Nothing, {true, std::move(value)});
    }
    // Value runs first, at the depth of the enclosing container. Only then does Open count the new
    // level, refusing a container opened deeper than kMaxDepth.
    bool start_object(std::size_t) override { return Value(Opens::Object, {}) && Open(); }
    bool start_array(std::size_t) override { return Value(Opens::Array, {}) && Open(); }
    // Keys at depth 1 name the top object's members. Keys at depth 3 with a row open name the
    // row's fields, and a name RowField does not know leaves field_ null, so that field's value is
    // dropped.
    bool key(string_t& name) override {
        if (Depth() == 1) topKey_ = std::move(name);
        if (Depth() == 3 && rowOpen_) field_ = RowField(name);
        return true;
    }
    bool end_object() override {
        // An object ending at depth 3 while a row is open is the row itself, since objects nested
        // in a row end deeper. A row without both ids adds nothing; for example, {"siteid":"1"}
        // alone is discarded.
        if (Depth() == 3 && rowOpen_) {
            rowOpen_ = false;
            if (!Blank(row_.SiteID) && !Blank(row_.StoryID))
                answer_.rows.push_back(std::move(row_));
        }
        Close();
        return true;
    }
    bool end_array() override {
        // An array ending at depth 2 is a member of the top object. When it is the data array,
        // rows stop being collected, so an object under a later key is not taken for a row.
        if (Depth() == 2) inData_ = false;
        Close();
        return true;
    }

  private:
    enum class Opens { Nothing, Object, Array };

    // A value in the container open now (opens: it begins a container).
    bool Value(Opens opens, Scalar scalar) {
        switch (Depth()) {
            case 0:
                // The top value must be an object; anything else returns false and fails the
                // parse.
                return opens == Opens::Object;
            case 1:
                // A member named twice counts with its last value.
                if (topKey_ == "flag") {
                    // A string or a number counts as the flag, so both 0 and "0" give "0". Null, a
                    // boolean or a container leaves no flag, and Read then returns an empty
                    // answer.
                    flagFound_ = scalar.textual;
                    answer_.flag = scalar.textual ? platform::Utf8ToAnsi(scalar.utf8) : "";
                } else if (topKey_ == "data") {
                    // A second data member wipes the rows of the first and restarts the count. A
                    // data member that is not an array sets hasData false and collects nothing.
                    answer_.rows.clear();
                    rowCount_ = 0;
                    answer_.hasData = inData_ = opens == Opens::Array;
                }
                return true;
            case 2:
                if (inData_ && opens == Opens::Object) {
                    // The count is taken before the row's fields are read, so kMaxRows+1 row
                    // objects fail the whole parse, rows with blank ids included.
                    if (++rowCount_ > TSynAnswer::kMaxRows) return false;
                    rowOpen_ = true;
                    row_ = {};
                    field_ = nullptr;
                }
                return true;
            case 3:
                // A field whose value is a container is set empty here; the keys inside that
                // container arrive at depth 4 or more and are ignored.
                if (rowOpen_ && field_)
                    *field_ = scalar.textual ? platform::Utf8ToAnsi(scalar.utf8) : "";
                return true;
            default:
                return true;
        }
    }
    AnsiString* RowField(std::string_view name) {
        if (name == "siteid") return &row_.SiteID;
        if (name == "bookid") return &row_.StoryID;
        if (name == "bookname") return &row_.StoryName;
        if (name == "lastchapterid") return &row_.ReadChapter;
        if (name == "addtime") return &row_.ReadTime;
        return nullptr;
    }

    TSynAnswer& answer_;
    std::string topKey_;
    bool flagFound_ = false;
    bool inData_ = false;
    bool rowOpen_ = false;
    std::size_t rowCount_ = 0;
    TReadHistorySyncData row_;
    AnsiString* field_ = nullptr;
};

// Writes the answer again as it goes, the login key masked.
class AnswerWriter final : public DepthCounter {
  public:
    std::string out;

    bool null() override { return Scalar("null"); }
    bool boolean(bool value) override { return Scalar(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return Scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Scalar(std::to_string(value)); }
    bool number_float(number_float_t value, const string_t&) override {
        // Written from the parsed double, so the number comes out as the double prints, not as the
        // text had it.
        return Scalar(Json(value).dump());
    }
    bool string(string_t& value) override { return Scalar(Quoted(value)); }
    bool start_object(std::size_t) override { return Start('{', false); }
    bool start_array(std::size_t) override { return Start('[', true); }
    bool key(string_t& name) override {
        if (skipping_ > 0) return true;
        Separate();
        out += Quoted(name);
        out += ':';
        // Only a loginkey member of the top object is masked. The replacement string is written at
        // once, and masking_ makes the next value, scalar or container, be skipped.
        if (Depth() == 1 && name == "loginkey") {
            out += Quoted(TSynAnswer::kMaskedKey);
            masking_ = true;
        }
        return true;
    }
    bool end_object() override { return End('}'); }
    bool end_array() override { return End(']'); }

  private:
    static std::string Quoted(const std::string& text) {
        return Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
    }
    // A comma before every element but the first of its container.
    void Separate() {
        // counts_ holds one counter for each open container that was written; an object counts its
        // keys, an array its elements.
        if (!counts_.empty() && counts_.back()++ > 0) out += ',';
    }
    bool Scalar(const std::string& text) {
        if (skipping_ > 0) return true;
        if (masking_) {
            masking_ = false;
            return true;
        }
        // In an object the comma was already written before the key, so only array elements
        // separate here. At the top level inObject_ is empty and no comma is written.
        if (!inObject_.empty() && !inObject_.back()) Separate();
        out += text;
        return true;
    }
    bool Start(char bracket, bool array) {
        // Open runs for skipped containers too, so the depth limit still holds inside the masked
        // value and the Close in End stays balanced.
        if (!Open()) return false;
        if (skipping_ > 0 || masking_) {
            masking_ = false;
            ++skipping_;
            return true;
        }
        if (!inObject_.empty() && !inObject_.back()) Separate();
        out += bracket;
        inObject_.push_back(!array);
        counts_.push_back(0);
        return true;
    }
    bool End(char bracket) {
        Close();
        // Containers inside the masked value were never written, so their end only lowers
        // skipping_ and leaves the bracket stacks untouched.
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        out += bracket;
        inObject_.pop_back();
        counts_.pop_back();
        return true;
    }

    std::vector<bool> inObject_;
    std::vector<int> counts_;
    // The masked key's value is left out, with everything inside it.
    bool masking_ = false;
    int skipping_ = 0;
};

}  // namespace

TSynAnswer TSynAnswer::Read(int statusCode, std::string_view text) {
    TSynAnswer answer;
    // A status outside 200 to 299 or a text over kMaxBytes gives a default answer without parsing.
    if (statusCode < 200 || statusCode > 299 || text.size() > kMaxBytes) return answer;
    AnswerReader reader(answer);
    // On a failed parse the partly filled answer is replaced by a fresh one, rows and flag
    // included.
    if (!Json::sax_parse(text, &reader)) return TSynAnswer{};
    if (!reader.FlagFound()) return TSynAnswer{};
    // Any other flag, such as "1" or "-1", makes an error answer; the rows are kept either way.
    answer.kind = answer.flag == "0" ? Kind::Success : Kind::Error;
    return answer;
}

std::string TSynAnswer::Copy(std::string_view text) {
    // Empty on oversize or unparsable text, so a failed parse never yields a partial copy.
    if (text.size() > kMaxBytes) return {};
    AnswerWriter writer;
    if (!Json::sax_parse(text, &writer)) return {};
    return std::move(writer.out);
}
