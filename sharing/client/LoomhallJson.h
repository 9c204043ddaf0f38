#pragma once
// Reading the service's JSON answers into the records, and its date forms.
// Required members fail a record; references to taxonomies, authors and files
// are lenient (an incomplete one becomes an empty record). Nothing throws.

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sharing/client/LoomhallTypes.h"

namespace loomhall {

// Answers nested deeper than this are refused before a document is built:
// rapidjson parses and frees documents recursively.
constexpr int MAX_JSON_DEPTH = 32;

// True when no array or object in the text is nested deeper than maxDepth
// (strings are skipped; the text need not be valid JSON).
bool jsonDepthWithin(const char* text, size_t length, int maxDepth = MAX_JSON_DEPTH);

// Parses a whole answer: -4 when nested too deeply, -3 when not JSON, else 0.
result_t parseJsonText(rapidjson::Document& doc, const std::string& text);

// "2019-05-20T14:20:14+00:00" and longer; the time is -1 unless 0 is returned.
result_t parseTime(int64_t& time, const char* text, size_t length);
// "YYYY-MM-DDTHH:MM:SSZ"; 0 gives the far-future text, which is 21 characters
// long, so the buffer holds 22 bytes with the terminating zero.
constexpr size_t FORMATTED_TIME_SIZE = 22;
result_t formatTime(int64_t time, char out[FORMATTED_TIME_SIZE]);
std::string formatTime(int64_t time);

bool readString(const rapidjson::Value& object, const char* name, std::string& out);
bool readInt(const rapidjson::Value& object, const char* name, int32_t& out);
bool readTime(const rapidjson::Value& object, const char* name, int64_t& out);
bool readTaxonomyList(const rapidjson::Value& object, const char* name, std::vector<TaxonomyInline>& out);
bool readTaxonomy(const rapidjson::Value& object, const char* name, TaxonomyInline& out, bool optional);
bool readFiles(const rapidjson::Value& object, const char* name, std::vector<File>& out);
bool readArtwork(const rapidjson::Value& object, std::string& out);
bool readAuthor(const rapidjson::Value& object, Author& out);

// 0, or -4 with the patch reset.
result_t parsePatch(const rapidjson::Value& object, Patch& patch);
// The detail members only; the Patch part is left alone.
bool parsePatchExtended(const rapidjson::Value& object, PatchExtended& patch);

// A page of a patch search: appends the patches read, stopping at the first
// element that is not a valid patch (those before it stay): 0, -3 or -4.
result_t parsePatchPage(const std::string& text, std::vector<Patch>& out);

// Append the records of a whole list answer, stopping at the first bad one
// (those before it stay): 0, -3 or -4.
result_t parseCategories(const std::string& text, std::vector<Category>& out);
result_t parsePlatforms(const std::string& text, std::vector<Platform>& out);
result_t parseStates(const std::string& text, std::vector<State>& out);
result_t parseLicenses(const std::string& text, std::vector<License>& out);

}  // namespace loomhall
