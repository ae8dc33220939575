#pragma once
// Where PROJ puts a latitude and longitude on the WGS 84 ellipsoid in a UTM
// zone of the northern hemisphere: an implementation of the projection
// independent of ours, for the tests that place fixes on the grid. A test
// program that includes this links PROJ.
#include <array>
#include <proj.h>
#include <string>

namespace testing_support {

class ProjUtm {
public:
  explicit ProjUtm(int zone) {
    const std::string def = "+proj=utm +zone=" + std::to_string(zone) + " +ellps=WGS84";
    p_ = proj_create(ctx_, def.c_str());
  }
  ~ProjUtm() {
    if (p_) proj_destroy(p_);
    proj_context_destroy(ctx_);
  }
  ProjUtm(const ProjUtm &) = delete;
  ProjUtm &operator=(const ProjUtm &) = delete;
  bool Ok() const { return p_ != nullptr; }
  // Easting and northing.
  std::array<double, 2> Grid(double lat, double lon) const {
    const PJ_COORD c = proj_trans(p_, PJ_FWD, proj_coord(proj_torad(lon), proj_torad(lat), 0, 0));
    return {c.enu.e, c.enu.n};
  }

private:
  PJ_CONTEXT *ctx_ = proj_context_create();
  PJ *p_ = nullptr;
};

} // namespace testing_support
