#pragma once
// Where PROJ puts a latitude and longitude on the WGS 84 ellipsoid in a UTM
// zone (of the northern hemisphere, or of the southern), and how PROJ
// carries a latitude and longitude from one datum to WGS 84: an
// implementation independent of ours, for the tests that place fixes and
// charts on the grid. A test program that includes this links PROJ.
#include <array>
#include <proj.h>
#include <string>

namespace testing_support {

class ProjUtm {
public:
  explicit ProjUtm(int zone, bool south = false) {
    const std::string def = "+proj=utm +zone=" + std::to_string(zone) + (south ? " +south" : "") + " +ellps=WGS84";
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

// From a geographic reference system (an EPSG code) to WGS 84's, as PROJ
// chooses the transformation for each position.
class ProjToWgs84 {
public:
  explicit ProjToWgs84(int epsg) {
    const std::string from = "EPSG:" + std::to_string(epsg);
    if (PJ *p = proj_create_crs_to_crs(ctx_, from.c_str(), "EPSG:4326", nullptr)) {
      p_ = proj_normalize_for_visualization(ctx_, p); // longitude first
      proj_destroy(p);
    }
  }
  ~ProjToWgs84() {
    if (p_) proj_destroy(p_);
    proj_context_destroy(ctx_);
  }
  ProjToWgs84(const ProjToWgs84 &) = delete;
  ProjToWgs84 &operator=(const ProjToWgs84 &) = delete;
  bool Ok() const { return p_ != nullptr; }
  // Latitude and longitude on WGS 84 (degrees).
  std::array<double, 2> LatLon(double lat, double lon) const {
    const PJ_COORD c = proj_trans(p_, PJ_FWD, proj_coord(lon, lat, 0, 0));
    return {c.lp.phi, c.lp.lam};
  }

private:
  PJ_CONTEXT *ctx_ = proj_context_create();
  PJ *p_ = nullptr;
};

} // namespace testing_support
