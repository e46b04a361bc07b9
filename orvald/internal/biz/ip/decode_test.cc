/*
 * Feeds literal JSON bodies to both decoders through one table runner. A row pairs a body with the
 * exact error text expected, or with an empty text when it should decode; the contents of a
 * decoded Info are not compared here.
 */
#include "orvald/internal/biz/ip/decode.h"

#include <string>

#include "gtest/gtest.h"

namespace orvald::ip::internal {
namespace {

struct Case {
  std::string body;
  std::string error;  // empty: decodes
};

// Runs `decode` on every body and compares the error text, or that there was none.
template <typename Decode>
void RunCases(Decode decode, std::initializer_list<Case> cases) {
  // The EXPECT macros do not stop the loop, so one run reports all failing rows, each with its
  // body.
  for (const Case& c : cases) {
    const absl::StatusOr<Info> info = decode(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(info.ok()) << c.body << ": " << info.status();
    } else {
      // Comparing whole statuses checks the code, kUnknown, along with the message. A body that
      // decodes unexpectedly has an OK status and so fails here too.
      EXPECT_EQ(info.status(), absl::UnknownError(c.error)) << c.body;
    }
  }
}

TEST(DecodeTest, PublicRecordMembersHaveTheirTypesOrAreNull) {
  // The accepted rows cover an unknown member, a null entry in the array, null members and a null
  // document. In the last row the parser has read a complete object when it meets "x", the 13th
  // character: the object takes columns 1 to 11 and the blank column 12.
  RunCases(DecodePublicInfo, {
      {R"({"ret":"ok","data":{"ip":"a","location":["b",null]},"other":[1]})", ""},
      {R"({"ret":null,"data":{"ip":null,"location":null}})", ""},
      {R"({"data":null})", ""},
      {"null", ""},
      {R"({"ret":0})", R"("ret" is a number, not a string)"},
      {R"({"data":"x"})", R"("data" is a string, not an object)"},
      {R"({"data":[]})", R"("data" is an array, not an object)"},
      {R"({"data":{"ip":5}})", R"("data.ip" is a number, not a string)"},
      {R"({"data":{"ip":true}})", R"("data.ip" is a boolean, not a string)"},
      {R"({"data":{"location":"a,b"}})", R"("data.location" is a string, not an array)"},
      // A used entry of another type fails like any other (and is never read as text).
      {R"({"data":{"location":["a",1]}})", R"("data.location[1]" is a number, not a string)"},
      // Entries past the third are checked too, though not used.
      {R"({"data":{"location":["a","b","c",{}]}})",
       R"("data.location[3]" is an object, not a string)"},
      {"[]", "the document is an array, not an object"},
      {"\"ip\"", "the document is a string, not an object"},
      // One document and nothing after it.
      {R"({"data":{}} x)",
       "parse error at line 1, column 13: syntax error while parsing value - invalid literal; "
       R"(last read: '"data":{}} x'; expected end of input)"},
  });
}

TEST(DecodeTest, ProxyRecordMembersHaveTheirTypesOrAreNull) {
  // Each member of the record has a row with a wrong type, and no row has two, so the order in
  // which the decoder checks them does not affect the expected text. The first row shows what the
  // number kinds accept: latitude takes the integer 1 and offset a negative value, whereas 1.5 is
  // refused for offset further down. The last row fails in Parse, before any member is looked up.
  RunCases(DecodeProxyInfo, {
      {R"({"ip":"a","asn":1,"offset":-3600,"latitude":1,"longitude":-1.5,"extra":{}})", ""},
      {R"({"ip":null,"asn":null,"latitude":null,"country":null})", ""},
      {R"({"organization":1})", R"("organization" is a number, not a string)"},
      {R"({"longitude":"1.5"})", R"("longitude" is a string, not a number)"},
      {R"({"latitude":[]})", R"("latitude" is an array, not a number)"},
      {R"({"offset":1.5})", R"("offset" is a number, not an integer)"},
      {R"({"asn":"AS1"})", R"("asn" is a string, not an integer)"},
      {R"({"city":{}})", R"("city" is an object, not a string)"},
      {R"({"timezone":false})", R"("timezone" is a boolean, not a string)"},
      {R"({"isp":1})", R"("isp" is a number, not a string)"},
      {R"({"region":1})", R"("region" is a number, not a string)"},
      {R"({"asn_organization":1})", R"("asn_organization" is a number, not a string)"},
      {R"({"country":1})", R"("country" is a number, not a string)"},
      {R"({"ip":1})", R"("ip" is a number, not a string)"},
      {R"({"postal_code":1})", R"("postal_code" is a number, not a string)"},
      {R"({"continent_code":1})", R"("continent_code" is a number, not a string)"},
      {R"({"country_code":1})", R"("country_code" is a number, not a string)"},
      {R"({"region_code":1})", R"("region_code" is a number, not a string)"},
      {"1", "the document is a number, not an object"},
  });
}

}  // namespace
}  // namespace orvald::ip::internal
