// The constant value lists of the country rules: profile, backend, speed trade-off,
// optimisation-level, fine-tune, sub-mode and advanced-feature lists, and the maps
// from backend kind to the processing device kinds it allows.
//
// Every table is an inline constant of this one header, so each is a single object
// and its initialisation is ordered with the header's order in every translation
// unit: the device-kind lists are built before the maps made from them, and a
// namespace-scope object defined after this include sees them built. Nothing writes
// them after load. The order of values in a list decides only the order in which the
// supported-backends query reports backend kinds; every other use is membership.
#ifndef QZ_COUNTRIES_QZRULECONSTANTS_H_
#define QZ_COUNTRIES_QZRULECONSTANTS_H_

#include <cstdint>
#include <map>
#include <vector>

using QzValueList = std::vector<int32_t>;
using QzFeatureMask = std::vector<bool>;
using QzDeviceKindMap = std::map<int32_t, std::vector<int32_t>>;

// Profiles: 0 glyph OCR; 6, 7 and 9 network OCRs.
inline const QzValueList kProfiles6And9 = {6, 9};
inline const QzValueList kProfiles6And7And9 = {6, 7, 9};
inline const QzValueList kProfiles6And7 = {6, 7};
inline const QzValueList kProfiles9And7 = {9, 7};
inline const QzValueList kProfile0 = {0};
inline const QzValueList kProfile6 = {6};
inline const QzValueList kProfile7 = {7};
inline const QzValueList kProfile9 = {9};

// Backend kinds.
inline const QzValueList kBackends0And2And7And6 = {0, 2, 7, 6};
inline const QzValueList kBackend3 = {3};
inline const QzValueList kBackend4 = {4};
inline const QzValueList kBackend5 = {5};
inline const QzValueList kBackend10 = {10};
inline const QzValueList kBackend12 = {12};
inline const QzValueList kBackend14 = {14};
inline const QzValueList kBackend17 = {17};
inline const QzValueList kBackend19 = {19};
inline const QzValueList kBackends3And5 = {3, 5};
inline const QzValueList kBackends5And10 = {5, 10};
inline const QzValueList kBackends5And10And12 = {5, 10, 12};
inline const QzValueList kBackends10And4And18 = {10, 4, 18};
inline const QzValueList kBackends12And10 = {12, 10};
inline const QzValueList kBackends2And7 = {2, 7};
inline const QzValueList kBackend0 = {0};
inline const QzValueList kBackend1 = {1};
inline const QzValueList kBackend6 = {6};
inline const QzValueList kBackends0And2 = {0, 2};
inline const QzValueList kBackends2And7And6 = {2, 7, 6};

// Speed trade-offs (input-size index), optimisation levels, fine-tune values.
inline const QzValueList kSpeedTradeoff0 = {0};
inline const QzValueList kSpeedTradeoffs0To2 = {0, 1, 2};
inline const QzValueList kSpeedTradeoff3 = {3};
inline const QzValueList kOptLevel0 = {0};
inline const QzValueList kOptLevel1 = {1};
inline const QzValueList kFinetuneAny = {0, 1};
inline const QzValueList kFinetuneOff = {0};

// Sub-modes (allowed values of reserved1).
inline const QzValueList kSubMode0 = {0};
inline const QzValueList kSubMode1 = {1};
inline const QzValueList kSubMode3 = {3};
inline const QzValueList kSubMode7 = {7};
inline const QzValueList kSubModes0And2 = {0, 2};
inline const QzValueList kSubModes0And3 = {0, 3};
inline const QzValueList kSubModes0And7 = {0, 7};

// Advanced-feature masks: flags country of origin, state or region, plate type.
inline const QzFeatureMask kAdvNone = {false, false, false};
inline const QzFeatureMask kAdvCountry = {true, false, false};
inline const QzFeatureMask kAdvState = {false, true, false};
inline const QzFeatureMask kAdvType = {false, false, true};
inline const QzFeatureMask kAdvCountryState = {true, true, false};
inline const QzFeatureMask kAdvStateType = {false, true, true};
inline const QzFeatureMask kAdvAll = {true, true, true};

// Allowed processing device kinds (procMode); -1, the default, is always first.
inline const QzValueList kDeviceKinds0 = {-1, 0};
inline const QzValueList kDeviceKinds1 = {-1, 1};
inline const QzValueList kDeviceKinds2 = {-1, 2};
inline const QzValueList kDeviceKinds0And1 = {-1, 0, 1};
inline const QzValueList kDeviceKinds0And2 = {-1, 0, 2};

// The standard map. A backend kind without a row allows no device kind at all.
inline const QzDeviceKindMap kBackendDeviceKinds = {
    {0, kDeviceKinds0},  {1, kDeviceKinds2},     {2, kDeviceKinds1},  {3, kDeviceKinds0},
    {4, kDeviceKinds2},  {5, kDeviceKinds0And1}, {6, kDeviceKinds0},  {7, kDeviceKinds0},
    {10, kDeviceKinds2}, {12, kDeviceKinds2},    {14, kDeviceKinds2}, {17, kDeviceKinds2},
    {18, kDeviceKinds2}, {19, kDeviceKinds2},
};

// Backend 6 at optimisation level 1: the only templates that allow device kind 2 there.
inline const QzDeviceKindMap kBackend6DeviceKinds = {{6, kDeviceKinds0And2}};

#endif  // QZ_COUNTRIES_QZRULECONSTANTS_H_
