#!/usr/bin/env bash
# Writes the reference positions that the geodesy tests compare against,
# computed by PROJ (Debian package proj-bin), an implementation independent
# of ours. Run once after changing the point lists; commit the output.
#
#   bash tools/geodesy/make-proj-fixtures.sh [output.csv]
#
# Lines: kind,row,zone,south,lat,lon,east,north
#   utm   forward in the position's own UTM zone (zone chosen here, by the
#         standard rule with the Norway and Svalbard exceptions)
#   tm    forward into a neighbouring zone (3 to 6 degrees off its meridian)
#   osgb  forward on row 0, the national grid of Great Britain
#   inv   inverse: east/north given, lat/lon from PROJ
#   datum WGS 84 lat/lon put into the default user datum (International
#         1924 axes, shifts 89.5 93.8 123.1 m, rotations 0 0 0.156", scale
#         -1.2 ppm, position-vector rotations, user datum -> WGS 84) by cs2cs;
#         the last two columns are the latitude and longitude in that datum
# Rows are the ellipsoid table's indexes; the axes are repeated here on purpose.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-tests/logging/data/geodesy_proj.csv}
command -v proj >/dev/null || { echo "proj not found: apt-get install proj-bin" >&2; exit 1; }

AXES=(
  "6377563.396 6356256.91"
  "6378160.0 6356774.7192"
  "6377397.155 6356078.9629"
  "6378206.4 6356583.8"
  "6378249.145 6356514.8696"
  "6377276.34518 6356075.41511"
  "6378137.0 6356752.3141"
  "6378388.0 6356911.9462"
  "6377340.189 6356034.446"
  "6378137.0 6356752.3142"
)

# Point list: kind row zone south lat lon lat0 lon0 k0 x0 y0 [east north]
points() {
  awk 'function zone_of(lat, lon,   z) {
      z = int((lon + 180) / 6) + 1; if (z > 60) z = 60
      if (lat >= 56 && lat < 64 && lon >= 3 && lon < 12) z = 32
      if (lat >= 72) {
        if (lon >= 0 && lon < 9) z = 31; else if (lon >= 9 && lon < 21) z = 33
        else if (lon >= 21 && lon < 33) z = 35; else if (lon >= 33 && lon < 42) z = 37
      }
      return z
    }
    BEGIN {
      nl = split("-83.5 -79.5 -45.25 -8 -0.5 0 0.5 33 51.5 60 72.5 78 83.5", lats, " ")
      # Across zones, with points 0.0001 degree inside both edges of a zone.
      nx = split("-177 -171.0001 -170.9999 -84 -3.0001 -2.9999 2.9999 3.0001 5.9999 6.0001 10 20.9999 21.0001 97.5 179.9999", lons, " ")
      for (row = 1; row <= 9; row++) {
        for (i = 1; i <= nl; i++) for (j = 1; j <= nx; j++) {
          lat = lats[i]; lon = lons[j]; z = zone_of(lat, lon); s = lat < 0
          print "utm", row, z, s, lat, lon, 0, 6 * z - 183, 0.9996, 500000, s ? 10000000 : 0
        }
        # A neighbouring zone: up to 6 degrees off its central meridian.
        split("-71 -20 -1 1 45 71", tl, " "); split("-177 12 175", tx, " ")
        for (i = 1; i <= 6; i++) for (j = 1; j <= 3; j++) for (dz = -1; dz <= 1; dz += 2) for (k = -1; k <= 1; k += 2) {
          lat = tl[i]; lon = tx[j] + k * 2.9; z = zone_of(0, tx[j]) + dz
          if (z < 1) z = 60; if (z > 60) z = 1
          lon0 = 6 * z - 183; d = lon - lon0; if (d > 180) d -= 360; if (d < -180) d += 360
          if (d > 6 || d < -6) continue
          s = lat < 0
          print "tm", row, z, s, lat, lon, 0, lon0, 0.9996, 500000, s ? 10000000 : 0
        }
        # Inverse: grid positions across two zones in both hemispheres.
        split("166021.44 333333.3 500000 612345.678 833978.56", te, " ")
        split("1000 2500000 6500000 9300000 9999999", tn, " ")
        for (zz = 0; zz < 2; zz++) for (s = 0; s <= 1; s++) for (i = 1; i <= 5; i++) for (j = 1; j <= 5; j++) {
          z = zz ? 44 : 1
          print "inv", row, z, s, 0, 0, 0, 6 * z - 183, 0.9996, 500000, s ? 10000000 : 0, te[i], tn[j]
        }
      }
      # Row 0: the national grid of Great Britain, and beyond its usual extent.
      split("49 50.1 51.5 54 57.3 60.8 61.5", gl, " "); split("-10.5 -6.3 -2 -0.1 1.75 3", gx, " ")
      for (i = 1; i <= 7; i++) for (j = 1; j <= 6; j++)
        print "osgb", 0, 0, 0, gl[i], gx[j], 49, -2, "0.9996012717", 400000, -100000
      split("-20000 150000 400000 555555.5 700000", ge, " "); split("-100000 0 250000 600000 1250000", gn, " ")
      for (i = 1; i <= 5; i++) for (j = 1; j <= 5; j++)
        print "inv", 0, 0, 0, 0, 0, 49, -2, "0.9996012717", 400000, -100000, ge[i], gn[j]
    }'
}

{
  echo "# kind,row,zone,south,lat,lon,east,north (tools/geodesy/make-proj-fixtures.sh, PROJ $(proj 2>&1 | head -1 | awk '{print $2}'))"
  # awk prints computed numbers with six significant digits: every value that
  # needs more is written as a string above. Points that share a projection
  # go through one run of proj.
  flush() {
    [ -z "$key" ] && return
    local k=($key) ab=(${AXES[${key%% *}]})
    local opts=(+proj=tmerc +algo=poder_engsager +lat_0=${k[1]} +lon_0=${k[2]} +k_0=${k[3]} +x_0=${k[4]} +y_0=${k[5]}
      +a=${ab[0]} +b=${ab[1]})
    if [ "${k[6]}" = inv ]; then
      paste -d' ' <(printf '%s' "$meta") <(printf '%s' "$input" | proj -I -f %.12f "${opts[@]}") |
        awk '{print "inv," $2 "," $3 "," $4 "," $8 "," $7 "," $5 "," $6}'
    else
      paste -d' ' <(printf '%s' "$meta") <(printf '%s' "$input" | proj -f %.6f "${opts[@]}") |
        awk '{print $1 "," $2 "," $3 "," $4 "," $5 "," $6 "," $7 "," $8}'
    fi
  }
  key=""; meta=""; input=""
  while read -r kind row zone south lat lon lat0 lon0 k0 x0 y0 east north; do
    mode=fwd; [ "$kind" = inv ] && mode=inv
    next="$row $lat0 $lon0 $k0 $x0 $y0 $mode"
    if [ "$next" != "$key" ]; then flush; key=$next; meta=""; input=""; fi
    if [ $mode = inv ]; then
      meta+="$kind $row $zone $south $east $north"$'\n'; input+="$east $north"$'\n'
    else
      meta+="$kind $row $zone $south $lat $lon"$'\n'; input+="$lon $lat"$'\n'
    fi
  done < <(points | sort -s -k2,2n -k8,8n -k11,11n -k1,1)
  flush
  # The user datum shift, by cs2cs.
  for ll in "-0.1 51.5" "5 60" "-75 40" "151.2 -33.9" "100 0.1" "-120 -60" "179.9 10" "-179.9 -10" \
    "89.9999 45" "-91 -45" "0 89.5" "20 -89.5"; do
    res=($(echo "$ll" | cs2cs -f %.12f +proj=longlat +a=6378137 +b=6356752.314245 +towgs84=0,0,0 +to \
      +proj=longlat +a=6378388 +rf=297 +towgs84=89.5,93.8,123.1,0,0,0.156,-1.2))
    src=($ll)
    echo "datum,9,0,0,${src[1]},${src[0]},${res[1]},${res[0]}"
  done
} >"$out"
echo "wrote $(grep -vc '^#' "$out") positions to $out"
