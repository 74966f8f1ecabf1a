#include "postprocess/qzTokenRules.h"

bool thaiProvinceRule(std::string&, std::string&, std::string&) { return true; }

bool bangladeshRegionRule(std::string&, std::string&, std::string&) { return true; }
