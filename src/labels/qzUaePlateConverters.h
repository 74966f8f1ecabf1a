// UAE plate colour and emirate code, derived from a UAE plate-type class label ("DU_PRV_3",
// "AZ_TAX_0", "GOV_5": emirate prefix, plate kind, index) and the plate text.
//
// Neither converter fails: a label or text that fits no rule gives "NA". Their constant tables
// are built once, on first use (thread-safe); afterwards any number of threads may call them.
#ifndef QZ_LABELS_QZUAEPLATECONVERTERS_H_
#define QZ_LABELS_QZUAEPLATECONVERTERS_H_

#include <cstdint>
#include <string>

// The colour of the plate: "BLUE", "BROWN", "GREEN", "RED", "WHITE", "YELLOW", or "NA" when the
// label is in none of the colour lists. Labels compare whole, byte for byte and case-sensitively:
// "DU_PRV_1" is white, "DU_PRV_11" brown, "DU_PRV_4" has no colour.
std::string uaePlateColorForType(std::string label);

// The emirate code cut from the plate text (UTF-8; positions and lengths count bytes, a digit is
// one of the bytes '0'..'9'), or "NA". The plate-type label chooses the rule; the first rule
// whose list holds the label decides, even when that rule finds no code:
//   1. label contains "DU_PRV", "UQ_PRV", "RK_PRV_3", ... : the code is the leading non-digit
//      byte, with the second byte when it is a non-digit too ("AB1234" -> "AB", "A1234" -> "A",
//      "1234" -> "NA");
//   2. label contains "RK_PRV_5" or "AJ_PRV_5": the last byte when it is a non-digit;
//   3. label equals "AZ_PRV_1", "SH_PRV_2", "AZ_TRA_0", ... : the first byte when it is a digit;
//   4. label equals "AZ_PRV_11", "AZ_PRV_15", "AZ_PRV_16", "AZ_PRV_17": the first two bytes
//      when both are digits;
//   5. label equals "AZ_PRV_2": a leading digit; when the first two bytes are digits and form
//      one of the codes 10..24 or 50, those two, but only when the text has exactly the UAE's
//      maximum plate length ("1212345" -> "12", "121234" -> "NA", "3012345" -> "3").
// A text of fewer than two bytes gives "NA". The maximum plate length is the registry's default
// for country 20; when the registry cannot give it, the code is "NA".
std::string uaePlateCodeFromText(const std::string& label, const std::string& text);

// uaePlateCodeFromText with the maximum plate length given by the caller instead of read from
// the country registry.
std::string uaePlateCodeForMaxChars(const std::string& label, const std::string& text,
                                    std::int32_t maxChars);

#endif  // QZ_LABELS_QZUAEPLATECONVERTERS_H_
