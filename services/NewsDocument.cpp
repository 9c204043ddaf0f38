/*
 * Checks a signed news file and reads its contents into plain structs. parseNewsDocument() is the
 * way in: it takes the signature from fixed positions, verifies the text with it, and only then
 * parses the JSON and, if asked, holds it against the built-in schema. A refused text comes back
 * as a null document, which isNewsDocument() recognises. readNewsLatest() and readNewsMessage()
 * then work on the result and check the types of the values themselves, so they also cope with a
 * document that was not validated.
 */
#include "services/NewsDocument.h"

#include <QByteArray>
#include <cstring>

#include <rapidjson/schema.h>

#include "services/SignatureVerifier.h"

namespace {

// Date names other than YYYY.MM.DD are refused through an additional-properties
// schema nothing satisfies: the validator mishandles "false" beside patterns.
const char kSchema[] = R"schema({
  "$schema": "http://json-schema.org/draft-04/schema#",
  "$id": "https://www.dravik.example/json/vl-news-1.json",
  "type": "object",
  "required": ["signature", "version", "entries", "latest"],
  "properties": {
    "signature": {"type": "string"},
    "version": {"id": "/version", "type": "integer", "minimum": 1, "maximum": 1},
    "wversion": {"id": "/wversion", "type": "integer", "minimum": 1, "maximum": 4294967295},
    "entries": {
      "type": "object",
      "additionalProperties": {"not": {}},
      "patternProperties": {
        "^[0-9]{4}\\.[0-9]{2}\\.[0-9]{2}$": {
          "type": "object",
          "required": ["messages"],
          "properties": {
            "messages": {
              "id": "/messages",
              "type": "array",
              "additionalItems": false,
              "items": {
                "id": "/messages/items",
                "type": "object",
                "required": ["text", "tags"],
                "properties": {
                  "text": {"id": "/messages/items/properties/text", "type": "string"},
                  "discussion_url": {"type": "string"},
                  "tags": {
                    "id": "/messages/items/properties/tags",
                    "type": "array",
                    "additionalItems": false,
                    "items": {
                      "type": "object",
                      "required": ["name", "version"],
                      "properties": {
                        "name": {"type": "string", "enum": ["editor", "firmware"]},
                        "version": {"type": "string"}
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    },
    "latest": {
      "type": "object",
      "required": ["editor", "firmware"],
      "properties": {
        "editor": {
          "type": "object",
          "required": ["version", "important", "platforms"],
          "properties": {
            "version": {"type": "string"},
            "important": {"type": "boolean"},
            "platforms": {
              "type": "object",
              "required": ["Windows", "macOS", "Linux x64", "Linux ARM"],
              "properties": {
                "Windows": {"$ref": "#/definitions/link"},
                "macOS": {"$ref": "#/definitions/link"},
                "Linux x64": {"$ref": "#/definitions/link"},
                "Linux ARM": {"$ref": "#/definitions/link"}
              }
            }
          }
        },
        "firmware": {
          "type": "object",
          "required": ["version", "important", "url", "sha256"],
          "properties": {
            "version": {"type": "string"},
            "important": {"type": "boolean"},
            "url": {"type": "string"},
            "sha256": {"type": "string"}
          }
        }
      }
    },
    "message": {
      "type": "object",
      "required": ["version", "start", "end", "contents"],
      "properties": {
        "version": {"type": "integer", "minimum": 1},
        "start": {"type": "string"},
        "end": {"type": "string"},
        "title": {"type": "string"},
        "contents": {"type": "string"}
      }
    }
  },
  "definitions": {
    "link": {
      "type": "object",
      "required": ["url", "sha256"],
      "properties": {"url": {"type": "string"}, "sha256": {"type": "string"}}
    }
  }
})schema";

const char kOpening[] = "{\"signature\": \"";

// '=' passes at any position here; the strict decoding in readSignature() refuses misplaced
// padding.
bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// The signature member sits at fixed positions; anything else is refused, since
// those bytes are not covered by the signature.
bool readSignature(const char* text, QByteArray& signature) {
    // The comparisons read fixed lengths without looking for the end of the text, so the caller
    // must have checked the length first.
    if (std::memcmp(text, kOpening, kNewsSignatureOffset) != 0) return false;
    const char* sig = text + kNewsSignatureOffset;
    for (size_t i = 0; i < kNewsSignatureChars; ++i)
        if (!isBase64Char(sig[i])) return false;
    if (std::memcmp(sig + kNewsSignatureChars, "\", ", 3) != 0) return false;
    // fromRawData() wraps the characters without copying them. The result must be 256 bytes, the
    // length of an RSA-2048 signature, which takes 86 groups of four, or 344 Base64 characters.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(sig, int(kNewsSignatureChars)),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || decoded.decoded.size() != 256) return false;
    signature = decoded.decoded;
    return true;
}

// Returns null for a missing name and also for a value that is no object, on which FindMember()
// must not be called. The readers can therefore pass in a value of unknown type.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A missing value and one of another type both become an empty string; the explicit length keeps
// zero bytes inside the text.
std::string stringOf(const rapidjson::Value* value) {
    return value != nullptr && value->IsString() ? std::string(value->GetString(), value->GetStringLength())
                                                 : std::string();
}

bool isTrue(const rapidjson::Value* value) { return value != nullptr && value->IsBool() && value->GetBool(); }

// A time with an offset is converted to local time and still names the same instant: 10:00:00Z
// becomes 12:00 in a UTC+2 zone. One without an offset is read as local time already.
bool parseIsoTime(const rapidjson::Value* value, QDateTime& time) {
    if (value == nullptr || !value->IsString()) return false;
    time = QDateTime::fromString(QString::fromUtf8(value->GetString(), int(value->GetStringLength())), Qt::ISODate);
    if (!time.isValid()) return false;
    time = time.toLocalTime();
    return true;
}

}  // namespace

const char* newsSchemaText() { return kSchema; }
// Counts the terminating zero, which validateJsonSchema() takes off again.
size_t newsSchemaLength() { return sizeof kSchema; }

// A default-made document has no parse error but is null, so the object test is what catches a
// refused text.
bool isNewsDocument(const rapidjson::Document& document) { return !document.HasParseError() && document.IsObject(); }

rapidjson::Document parseNewsDocument(const char* text, size_t length, bool validate, DerKey key) {
    rapidjson::Document document;
    // The minimum length keeps the fixed-position reads inside the buffer and the unsigned
    // subtraction below from wrapping around.
    if (text == nullptr || length <= kNewsBodyOffset + 2) return document;
    QByteArray signature;
    if (!readSignature(text, signature)) return document;
    SignatureVerifier verifier;
    // A signature cannot cover itself, so the verifier is fed the opening brace and then the text
    // from kNewsBodyOffset on.
    if (!verifier.init(key.data, key.length) || !verifier.update(text, 1) ||
        !verifier.update(text + kNewsBodyOffset, length - kNewsBodyOffset - 1) ||
        !verifier.verify(reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size())))
        return document;

    // A trailing terminating zero is part of the length handed in, not of the text.
    size_t jsonLength = length;
    if (text[jsonLength - 1] == '\0') --jsonLength;
    document.Parse(text, jsonLength);
    if (document.HasParseError() || !document.IsObject()) return rapidjson::Document();
    if (validate && !validateJsonSchema(document, kSchema, sizeof kSchema)) return rapidjson::Document();
    const rapidjson::Value* version = member(document, "version");
    // Checked even when validate is false. A document without a version passes here, while the
    // schema would refuse it.
    if (version != nullptr && !(version->IsInt() && version->GetInt() == 1)) return rapidjson::Document();
    return document;
}

bool validateJsonSchema(const rapidjson::Document& document, const char* schema, size_t length) {
    if (schema == nullptr) return false;
    if (length > 0 && schema[length - 1] == '\0') --length;
    rapidjson::Document schemaDocument;
    schemaDocument.Parse(schema, length);
    if (schemaDocument.HasParseError()) return false;
    // The validator refers to the compiled schema, which has to live until Accept() returns.
    // Accept() feeds the document to the validator value by value and returns false when a rule is
    // violated.
    rapidjson::SchemaDocument compiled(schemaDocument);
    rapidjson::SchemaValidator validator(compiled);
    return document.Accept(validator);
}

download_link_t readDownloadLink(const rapidjson::Value& object) {
    download_link_t link;
    link.url = stringOf(member(object, "url"));
    link.sha256 = stringOf(member(object, "sha256"));
    return link;
}

// Fields that are missing or of the wrong type end up empty or keep their default, and the editor
// and firmware parts are read independently, so one may be filled without the other.
news_latest_t readNewsLatest(const rapidjson::Value& document) {
    news_latest_t latest;
    const rapidjson::Value* wversion = member(document, "wversion");
    // IsUint() accepts 0 to 4294967295, so a negative or larger number leaves the default.
    if (wversion != nullptr && wversion->IsUint()) latest.wversion = wversion->GetUint();
    const rapidjson::Value* root = member(document, "latest");
    if (root == nullptr || !root->IsObject()) return latest;
    if (const rapidjson::Value* editor = member(*root, "editor"); editor != nullptr && editor->IsObject()) {
        latest.editorVersion = stringOf(member(*editor, "version"));
        latest.editorImportant = isTrue(member(*editor, "important"));
        if (const rapidjson::Value* platforms = member(*editor, "platforms")) {
            // The position in this list is the index into latest.links, so reordering the names
            // would swap the platforms' downloads.
            const char* names[] = {"Windows", "macOS", "Linux x64", "Linux ARM"};
            for (int i = 0; i < 4; ++i)
                if (const rapidjson::Value* link = member(*platforms, names[i]))
                    latest.links[i] = readDownloadLink(*link);
        }
    }
    if (const rapidjson::Value* firmware = member(*root, "firmware"); firmware != nullptr && firmware->IsObject()) {
        latest.firmwareVersion = stringOf(member(*firmware, "version"));
        latest.firmwareImportant = isTrue(member(*firmware, "important"));
        latest.links[NL_FIRMWARE] = readDownloadLink(*firmware);
    }
    return latest;
}

// False does not mean that message is blank: a well-formed message outside its time window is
// copied out as well. Only when the version is not a positive integer or a time cannot be read
// does message stay reset.
bool readNewsMessage(news_message_t& message, const rapidjson::Value& document, const QDateTime& now) {
    message = news_message_t();
    const rapidjson::Value* root = member(document, "message");
    if (root == nullptr || !root->IsObject()) return false;
    const rapidjson::Value* version = member(*root, "version");
    if (version == nullptr || !version->IsInt() || version->GetInt() <= 0) return false;
    // Filled aside so that a failure on the end time does not leave message with half its fields.
    news_message_t read;
    read.version = version->GetInt();
    if (!parseIsoTime(member(*root, "start"), read.start) || !parseIsoTime(member(*root, "end"), read.end))
        return false;
    read.title = QString::fromStdString(stringOf(member(*root, "title")));
    read.contents = QString::fromStdString(stringOf(member(*root, "contents")));
    message = read;
    return isMessageActive(message, now);
}

// Both ends count as inside: with a start of 10:00 and an end of 12:00, the message is active at
// exactly 12:00 and no longer a millisecond later. Empty contents make it inactive at any time.
bool isMessageActive(const news_message_t& message, const QDateTime& now) {
    return message.version > 0 && !message.contents.isEmpty() && message.start.isValid() && message.end.isValid() &&
           message.start <= now && now <= message.end;
}
