// Kept apart from asset_set.cpp: only what uses the embedded set needs the generated
// library at link time.
#include "platform/assets/asset_set.hpp"

namespace tobrink::platform::assets {

const AssetSet& embedded_assets() {
  static const AssetSet set(kEmbeddedAssetData);
  return set;
}

}  // namespace tobrink::platform::assets
