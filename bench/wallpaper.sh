# Sourced by the benchmark scripts: sets $picture to a photo-like 3840x2160
# picture (a plasma fractal, fixed seed), made once under build/bench/.
picture=build/bench/wallpaper-3840x2160.png
if [ ! -f "$picture" ]; then
  echo "making $picture ..."
  mkdir -p build/bench
  convert -seed 1216 -size 3840x2160 plasma:fractal -blur 0x1 -depth 8 "$picture"
fi
