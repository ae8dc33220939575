#!/usr/bin/env bash
# Writes the reference positions that the fix calculation's tests compare
# against: a ship's GPS antenna at a latitude and longitude, the ship's
# heading, the antenna's and the transducer's lever arms and a unit's offset
# from the transducer (east and north on the ground), and where PROJ puts
# the transducer and the unit. PROJ (Debian package proj-bin) is an
# implementation independent of ours: geod walks the ground offsets from the
# antenna on the WGS 84 ellipsoid, proj puts the result into the antenna's
# UTM zone. Run once after changing the cases; commit the output.
#
#   bash tools/geodesy/make-fix-fixtures.sh [output.csv]
#
# Lines: zone,south,lat,lon,heading,antX,antY,antZ,xdcrX,xdcrY,xdcrZ,unitE,unitN,
#        xdcrLat,xdcrLon,xdcrEast,xdcrNorth,unitLat,unitLon,unitEast,unitNorth
# Lever arms are x starboard, y forward, z up from the ship's reference
# point; the ship is level, so that a lever arm lies on the ground turned by
# the heading alone: east = x cos h + y sin h, north = y cos h - x sin h.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-tests/positioning/data/fix_proj.csv}
command -v geod >/dev/null || { echo "geod not found: apt-get install proj-bin" >&2; exit 1; }
mkdir -p "$(dirname "$out")"

# Three latitudes, each on zone 30's central meridian (3 W) and just inside
# both of its edges (6 W and 0), where the grid turns most; headings and
# units all round.
cases() {
  awk 'BEGIN {
    nl = split("-33.9 57.1 71.5", lats, " ")
    split("-3.0 -5.98 -0.02", lons, " ")
    split("0 75 200 310 133 251 18 290 164", hdgs, " ")
    # Unit offsets: range (m) and bearing from true north (degrees).
    split("300 7 105 208 300 45 160 300 12", rngs, " ")
    split("20 250 135 315 100 190 60 230 355", brgs, " ")
    n = 0
    for (i = 1; i <= nl; i++) for (j = 1; j <= 3; j++) {
      n++
      h = hdgs[n]; r = rngs[n]; b = brgs[n] * atan2(0, -1) / 180
      printf "%s %s %s -1.5 20 15 3 -12 -4 %.6f %.6f\n", lats[i], lons[j], h, r * sin(b), r * cos(b)
    }
  }'
}

# geod direct: "lat lon azimuth distance" -> "lat lon back-azimuth".
walk() { # lat lon east north
  awk -v e="$3" -v n="$4" -v lat="$1" -v lon="$2" 'BEGIN {
    d = sqrt(e * e + n * n); az = atan2(e, n) * 180 / atan2(0, -1)
    printf "%s %s %.9f %.6f\n", lat, lon, az, d
  }' | geod +ellps=WGS84 -f %.12f | awk '{print $1, $2}'
}

{
  echo "# zone,south,lat,lon,heading,antX,antY,antZ,xdcrX,xdcrY,xdcrZ,unitE,unitN,xdcrLat,xdcrLon,xdcrEast,xdcrNorth,unitLat,unitLon,unitEast,unitNorth (tools/geodesy/make-fix-fixtures.sh, PROJ $(proj 2>&1 | head -1 | awk '{print $2}' | tr -d ,))"
  while read -r lat lon h ax ay az xx xy xz ue un; do
    zone=30
    south=$(awk -v l="$lat" 'BEGIN { print (l < 0) ? 1 : 0 }')
    # The transducer from the antenna, on the ground.
    read -r le ln < <(awk -v h="$h" -v ax="$ax" -v ay="$ay" -v xx="$xx" -v xy="$xy" 'BEGIN {
      r = h * atan2(0, -1) / 180; x = xx - ax; y = xy - ay
      printf "%.9f %.9f\n", x * cos(r) + y * sin(r), y * cos(r) - x * sin(r)
    }')
    read -r tlat tlon < <(walk "$lat" "$lon" "$le" "$ln")
    read -r ulat ulon < <(walk "$lat" "$lon" "$(awk -v a="$le" -v b="$ue" 'BEGIN { printf "%.9f", a + b }')" \
      "$(awk -v a="$ln" -v b="$un" 'BEGIN { printf "%.9f", a + b }')")
    opts=(+proj=utm +zone=$zone +ellps=WGS84)
    [ "$south" = 1 ] && opts+=(+south)
    read -r te tn < <(echo "$tlon $tlat" | proj -f %.6f "${opts[@]}")
    read -r ux uy < <(echo "$ulon $ulat" | proj -f %.6f "${opts[@]}")
    echo "$zone,$south,$lat,$lon,$h,$ax,$ay,$az,$xx,$xy,$xz,$ue,$un,$tlat,$tlon,$te,$tn,$ulat,$ulon,$ux,$uy"
  done < <(cases)
} >"$out"
echo "wrote $(grep -vc '^#' "$out") cases to $out"
