/*
 * Checks the vector, pose and chart helpers against values that can be worked out by hand, then
 * the listing of registry key names. Angles are in degrees, and a NaN coordinate counts as 0 in
 * sums and lengths. Where two positions are combined, the band and zone come from the first.
 * Several helpers write to an output argument instead of returning a value.
 */
#include "logging/NavGeometry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
constexpr double kGeometryNaN = std::numeric_limits<double>::quiet_NaN();

// Band and zone default to 0, so only the checks that follow them through a call need to pass
// them.
TENRec Vec(double x, double y, double z, char band = 0, int zone = 0) {
  TENRec v;
  v.East = x;
  v.North = y;
  v.Height = z;
  v.Band = band;
  v.Zone = zone;
  return v;
}
} // namespace

TEST(NavGeometry, DistancesCountNaNAsZero) {
  EXPECT_DOUBLE_EQ(PositionDistance(Vec(0, 0, 0), Vec(3, 4, 0)), 5);
  // The missing height counts as 0, leaving the 3-4-5 triangle instead of a NaN result.
  EXPECT_DOUBLE_EQ(PositionDistance(Vec(0, 0, kGeometryNaN), Vec(3, 4, 0)), 5);
  EXPECT_DOUBLE_EQ(PositionDistance(Vec(0, 0, 0), Vec(3, 4, kGeometryNaN)), 5);
  EXPECT_EQ(PositionDistance(Vec(1, 2, 3), Vec(1, 2, 3)), 0);
  EXPECT_DOUBLE_EQ(PositionMagnitude(Vec(2, kGeometryNaN, 0)), 2);
  EXPECT_EQ(PositionMagnitude(Vec(kGeometryNaN, kGeometryNaN, kGeometryNaN)), 0);

  const TENRec in = Vec(kGeometryNaN, 1, kGeometryNaN, 'U', 30);
  const TENRec z = ZeroNaNVector(in);
  EXPECT_EQ(z.East, 0);
  EXPECT_EQ(z.North, 1);
  EXPECT_EQ(z.Zone, 30);
  EXPECT_TRUE(std::isnan(in.East)); // the input is not changed
}

TEST(NavGeometry, RotationsAndOffsets) {
  TENRec out;
  RotateByAngles(Vec(1, 2, 3, 'N', 5), 0, 0, 0, out);
  EXPECT_DOUBLE_EQ(out.East, 1);
  EXPECT_DOUBLE_EQ(out.North, 2);
  EXPECT_DOUBLE_EQ(out.Height, 3);
  EXPECT_EQ(out.Zone, 5);

  // A proper rotation keeps lengths.
  RotateByAngles(Vec(1, 2, 3), 17, -40, 123, out);
  // The length of (1, 2, 3) is the root of 1 + 4 + 9 = 14, whatever the angles.
  EXPECT_NEAR(PositionMagnitude(out), std::sqrt(14.0), 1e-12);
  // With a = b = 0 it turns x and y by c.
  RotateByAngles(Vec(1, 0, 0), 0, 0, 30, out);
  EXPECT_NEAR(out.East, std::cos(M_PI / 6), 1e-12);
  // A positive c turns east towards south, so 30 degrees gives a north of -sin 30 = -0.5.
  EXPECT_NEAR(out.North, -0.5, 1e-12);
  // a tilts x into z.
  RotateByAngles(Vec(1, 0, 0), 90, 0, 0, out);
  EXPECT_NEAR(out.Height, 1, 1e-12);

  TNavPose pose{Vec(100, 200, -5, 'U', 31), 0, 0, 90};
  TNavPose moved;
  // The offset is turned by the pose's angles before it is added: at c = 90, (1, 0, 0) becomes (0,
  // -1, 0) and north goes from 200 to 199. The offset's own band and zone are ignored.
  ApplyRotatedOffset(pose, Vec(1, 0, 0, 'X', 7), moved);
  EXPECT_NEAR(moved.Position.East, 100, 1e-12);
  EXPECT_NEAR(moved.Position.North, 199, 1e-12);
  EXPECT_NEAR(moved.Position.Height, -5, 1e-12);
  EXPECT_EQ(moved.Position.Band, 'U');
  EXPECT_EQ(moved.Position.Zone, 31);
  EXPECT_EQ(moved.C, 90);
  TNavPose back;
  // This undoes the step above only because the moved pose kept its angles, so the same turned
  // offset is subtracted.
  RemoveRotatedOffset(moved, Vec(1, 0, 0), back);
  EXPECT_NEAR(back.Position.East, 100, 1e-12);
  EXPECT_NEAR(back.Position.North, 200, 1e-12);
  // The output may be the input.
  ApplyRotatedOffset(pose, Vec(0, 0, 2), pose);
  EXPECT_NEAR(pose.Position.Height, -3, 1e-12);

  // The NaN north of the offset adds nothing, so north stays 1.
  AddPositionOffset(Vec(1, 1, 1, 'T', 2), Vec(1, kGeometryNaN, 2, 'C', 9), out);
  EXPECT_EQ(out.East, 2);
  EXPECT_EQ(out.North, 1);
  EXPECT_EQ(out.Height, 3);
  EXPECT_EQ(out.Band, 'T');
  SubPositionOffset(Vec(1, 1, 1, 'T', 2), Vec(1, 1, 2), out);
  EXPECT_EQ(out.Height, -1);
}

TEST(NavGeometry, ChartHelpers) {
  double f = 0, s = 0;
  // The point (11, 10) turns about the centre (10, 10) to (10, 11). This is the opposite sense to
  // c in RotateByAngles, which takes east to south.
  RotatePointAbout(f, s, 90, 11, 10, 10, 10);
  EXPECT_NEAR(f, 10, 1e-12);
  EXPECT_NEAR(s, 11, 1e-12);
  RotatePoint(f, s, 180, 2, 3);
  EXPECT_NEAR(f, -2, 1e-12);
  EXPECT_NEAR(s, -3, 1e-12);

  const double e = EllipsoidEccentricity(EllipsoidTable[WorldwideEllipsoid]);
  EXPECT_NEAR(e, 0.0818191908, 1e-9);
  // On the central meridian grid north and true north coincide, so the angle is exactly 0.
  EXPECT_EQ(GridConvergence(3, TLLRec{52, 3, 0}, e), 0);
  // East of the meridian in the north the grid turns east of true north.
  const double g = GridConvergence(3, TLLRec{52, 5, 0}, e);
  // Near the meridian the angle is about the longitude difference times the sine of the latitude:
  // 2 * 0.788 = 1.576 degrees. The tolerance covers the smaller terms left out.
  EXPECT_NEAR(g, 2 * std::sin(52 * M_PI / 180), 0.01);
  EXPECT_LT(GridConvergence(3, TLLRec{-52, 5, 0}, e), 0);
  EXPECT_EQ(GridConvergence(3, TLLRec{52, 5, 0}, 1.0), 0); // infinite: answered 0
  EXPECT_EQ(GridConvergence(3, TLLRec{kGeometryNaN, 5, 0}, e), 0);

  // The meridian is 6 * zone - 183, so zone 31 gives 3. No zone from 1 to 60 has its meridian at
  // 0, so 0 can stand for a number out of range.
  EXPECT_EQ(UTMZoneCentralMeridian(31), 3);
  EXPECT_EQ(UTMZoneCentralMeridian(1), -177);
  EXPECT_EQ(UTMZoneCentralMeridian(60), 177);
  EXPECT_EQ(UTMZoneCentralMeridian(0), 0);
  EXPECT_EQ(UTMZoneCentralMeridian(61), 0);
}

TEST(NavGeometry, ListsRegistryKeysWithoutCreatingThem) {
  testing_support::TempRegistry temp;
  const auto &registry = temp.registry;
  platform::RegKey key = 0;
  ASSERT_EQ(registry->CreateKey(registry->RootKey(platform::RegRoot::CurrentUser), "Software\\Test\\Jobs\\Alpha", key),
            platform::regOk);
  ASSERT_EQ(registry->CreateKey(registry->RootKey(platform::RegRoot::CurrentUser), "Software\\Test\\Jobs\\beta", key),
            platform::regOk);

  // The stale entry shows that the call replaces the list and does not append to it.
  std::vector<std::string> list = {"stale"};
  ListRegistryKeyNames(platform::RegRoot::CurrentUser, "Software\\Test\\Jobs", list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "beta"}));
  // The list still holds the two names found above, so a missing key must empty it.
  ListRegistryKeyNames(platform::RegRoot::CurrentUser, "Software\\Test\\Missing", list);
  EXPECT_TRUE(list.empty());
  // A handle of 0 means the key does not exist: listing it did not create it.
  EXPECT_EQ(registry->OpenKey(platform::RegRoot::CurrentUser, "Software\\Test\\Missing"), 0);
  list = {"stale"};
  ListRegistryKeyNames(platform::RegRoot::CurrentUser, "", list);
  EXPECT_TRUE(list.empty());
  list = {"stale"};
  ListRegistryKeyNames(platform::RegRoot::None, "Software\\Test\\Jobs", list);
  EXPECT_TRUE(list.empty());
}
