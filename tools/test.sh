#!/usr/bin/env bash
# Builds Lumenforge and runs every test twice: in the release build and in the
# AddressSanitizer + UndefinedBehaviorSanitizer build (stopping at the first report).
# Then builds the fuzz targets with clang and runs each for a short, fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
[ "$jobs" -gt 16 ] && jobs=16

for preset in release asan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
seconds=${LF_FUZZ_SECONDS:-15}
shopt -s nullglob
for f in build/fuzz/fuzz/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  echo "=== fuzz: $(basename "$f") for ${seconds}s"
  corpus=$(mktemp -d)
  seeds=$(mktemp -d)
  run=()
  # The archive readers learn little from random bytes: start them from real archives.
  case "$(basename "$f")" in
    fuzz_pk3*)
      python3 tools/make_pk3.py "$seeds/a.pk3" "default.cfg=set x 1" --store "maps/a.bsp#300"
      python3 tools/make_pk3.py "$seeds/b.pk3" "scripts/s.shader=a\n{\n}" "cfg/config.cfg=bind x y" ;;
    fuzz_cm*)
      # Writer-made maps: a room with an inline model and a patch; two areas with visibility.
      printf 'brush -16 -16 -16 272 272 0\nbrush -16 -16 128 272 272 144\nbrush -16 -16 0 0 272 128\nbrush 256 0 0 272 256 128\nbrush 0 0 0 64 64 64 model=1\npatch 3 3 0 0 64 64 1\nregion 0 0 0 256 256 128 cluster=0 area=0\n' > "$seeds/room.txt"
      python3 tools/make_map.py "$seeds/room.bsp" "$seeds/room.txt"
      printf 'version 46\nbrush 0 0 0 10 10 10\nbrush 20 0 0 30 10 10 contents=0x8000\nregion -10 -10 -10 0 20 20 cluster=0 area=0\nregion 30 -10 -10 40 20 20 cluster=1 area=1\nsee 0 1\n' > "$seeds/areas.txt"
      python3 tools/make_map.py "$seeds/areas.bsp" "$seeds/areas.txt"
      # Patches the builder finds hard: extreme curvature, coincident and collinear
      # points, coordinates near the map bounds, odd sizes.
      python3 tools/make_patch_maps.py "$seeds"
      rm -f "$seeds"/*.txt ;;
    fuzz_sv_packet)
      # A status query; a command and a server frame from the live client; a connect from
      # the loopback (compressed, no challenge needed) and a frame.
      printf '\000\004\015\000getstatus abc' > "$seeds/status"
      printf '\000\050\014\000\004\001\000\000\000hello\000\005\377\062\000' > "$seeds/command"
      printf '\000\107\052\000connect "\\challenge\\1\\protocol\\71\\yport\\5"\377\062\000' > "$seeds/connect" ;;
    fuzz_cl_packet)
      # Connecting: a challenge response echoing the client's challenge. Connected: a
      # gamestate with one config string, a server command, then a client frame.
      printf '\000\004\040\000challengeResponse 7 489438026 71' > "$seeds/challenge"
      printf '\004\050\026\000\002\000\000\000\000\003\002\000a\\b\000\010\003\000\000\000\000\000\000\000\010' > "$seeds/gamestate"
      printf '\004\050\011\000\005\001\000\000\000hi\000\010\377\020\000' > "$seeds/command" ;;
    fuzz_cl_download|fuzz_cl_dlcallbacks)
      # A small archive holding the map "fz": as blocks (block 0 with the size, then the
      # end block), and as a reply (a header naming the file, the body in two pieces, the
      # end).
      python3 tools/make_pk3.py "$seeds/fz.pk3" "maps/fz.bsp=x"
      python3 - "$seeds" "$(basename "$f")" <<'PY'
import struct, sys
seeds, target = sys.argv[1], sys.argv[2]
pk = open(seeds + "/fz.pk3", "rb").read()
if target == "fuzz_cl_download":
    rec = struct.pack("<HBiH", 0, 1, len(pk), len(pk)) + pk + struct.pack("<HBH", 1, 0, 0)
else:
    h = b'Content-Disposition: attachment; filename="fz.pk3"\r\n'
    rec = b"\x01\x00" + struct.pack("<H", len(h)) + h
    rec += b"\x01" + struct.pack("<H", 10) + pk[:10] + b"\x01" + struct.pack("<H", len(pk) - 10) + pk[10:]
    rec += b"\x02\x00\x00"
open(seeds + "/reply", "wb").write(rec)
PY
      rm -f "$seeds/fz.pk3" ;;
    fuzz_cl_browser)
      # A master reply of one server and the trailer, its ping update, the server's info
      # answer and a status answer.
      printf '\004\016\000\\\012\000\000\002\155\070\\EOT\000\000\000\024\002\000' > "$seeds/master"
      printf '\015\026\000\\protocol\\71\\clients\\1\021\027\000\\sv_hostname\\x\n1 2 "p"\n' > "$seeds/answers" ;;
    fuzz_cl_servercache)
      # The header of a full-size cache with one global server; the arrays repeat it.
      printf '\001\000\000\000\000\000\000\000\000\324\012\000' > "$seeds/header" ;;
    fuzz_cl_demo)
      # A valid demo from the target itself, and damaged copies: a record above a
      # message's length, a negative length, a cut inside a record, no end record.
      LF_FUZZ_WRITE_SEEDS="$seeds" "$f" >/dev/null 2>&1
      python3 tools/demo_edit.py damage "$seeds/valid" "$seeds/oversize" --oversize 3
      python3 tools/demo_edit.py damage "$seeds/valid" "$seeds/negative" --length 3 -2
      python3 tools/demo_edit.py damage "$seeds/valid" "$seeds/cut" --cut 5
      python3 tools/demo_edit.py damage "$seeds/valid" "$seeds/noend" --no-end ;;
    fuzz_cl_cin)
      # Generated videos (every code, a packet, stereo sound, a wide one) and damaged copies.
      python3 tools/make_cinematic.py "$seeds/plain" --frames 3
      python3 tools/make_cinematic.py "$seeds/packet" --frames 3 --packet --sound stereo
      python3 tools/make_cinematic.py "$seeds/wide" --frames 2 --width 128 --height 32 --sound none
      for d in wide oversize codebook codes short packet nested; do
        python3 tools/make_cinematic.py "$seeds/$d" --frames 3 --damage $d
      done ;;
    fuzz_sv_filter)
      # The reader is the first byte: even for filter rules, odd for a country table.
      printf '\000ip "10.0.0.5" drop "go away"\ntld "DE" {\n\tname * "*x*" drop\n}\n' > "$seeds/rules"
      printf '\000date "2030-01-01 00:00" rate < 1000 name "$sv_hostname" { drop }\nfname != "a" drop\n' > "$seeds/dates"
      python3 tools/make_ip4db.py "$seeds/t" 1.0.0.0/24=AU 5.0.0.0/8=DE 80.0.0.0-80.0.0.9=FR
      { printf '\001'; cat "$seeds/t"; } > "$seeds/table"; rm -f "$seeds/t" ;;
    fuzz_aas_rcd)
      # The target's own route cache file of the arena, a cut copy and the header alone.
      LF_FUZZ_WRITE_SEEDS="$seeds" "$f" >/dev/null 2>&1 ;;
    fuzz_aas*)
      # Box-world navigation files (version 4 and 5, with reachabilities, clusters and a
      # portal, a grid of rooms) and damaged copies, each behind an entity text and a zero.
      printf 'brush -16 -16 -16 544 272 0\nbrush -16 -16 128 544 272 144\nbrush -16 -16 0 0 272 128\nbrush 528 -16 0 544 272 128\nbrush 0 -16 0 528 0 128\nbrush 0 256 0 528 272 128\nbrush 256 0 0 272 96 128\nbrush 256 160 0 272 256 128\nbrush 256 96 96 272 160 128\nportal 256 96 0 272 160 60\nladder 100 250 0 140 256 128\nliquid 300 20 0 400 80 40\nentity classname info_player_start origin "64 64 40"\nitem item_health 400 64 60\nreach 64,64,40 264,128,40 walk 50\nreach 264,128,40 400,64,60 walk 50\nreach 400,64,60 264,128,40 walk 50\n' > "$seeds/rooms.txt"
      python3 tools/make_nav.py "$seeds/a.bsp" "$seeds/a.aas" "$seeds/rooms.txt" --then "$seeds/b.aas" --int 10 2 1 1 --then "$seeds/c.aas" --truncate 900 --then "$seeds/d.aas" --lump-len 8 28
      python3 tools/make_nav.py "$seeds/e.bsp" "$seeds/e.aas" "$seeds/rooms.txt" --v5 --reverse-lumps
      python3 tools/make_nav.py "$seeds/f.bsp" "$seeds/f.aas" --rooms 2 2
      for n in "$seeds"/*.aas; do
        { printf '{\n"classname" "worldspawn"\n"message" "m"\n}\n{ "classname" "item_health" "origin" "1 2 3" "spawnflags" "4" }\000'; cat "$n"; } > "${n%.aas}"
      done
      # A world with every entity kind (a teleporter, a trigger_multiple through a
      # target_teleporter, jump pads, a plat, bobbing platforms, weapon-jump items), behind
      # its own entity text.
      printf 'brush -16 -16 -16 1040 528 0\nbrush -16 -16 400 1040 528 416\nbrush -16 -16 0 0 528 400\nbrush 1024 -16 0 1040 528 400\nbrush 0 -16 0 1024 0 400\nbrush 0 512 0 1024 528 400\nbrush 512 0 0 1024 256 128\nentity classname info_player_start origin "64 256 40"\nteleporter 32 32 0 96 96 64 d1\ndestination d1 300 300 100 90\njumppad 32 400 0 96 464 64 t1\ntarget t1 300 432 200\njumppad 200 400 0 264 464 64 t2\ntarget t2 232 432 300\nplat 384 96 0 512 160 134\nbobbing 600 300 64 700 400 96 height 64\nbobbing 600 400 64 700 480 96 spawnflags 1\nitem item_armor_body 800 128 168\nitem weapon_railgun 300 100 40 spawnflags 1\n' > "$seeds/kinds.txt"
      python3 tools/make_nav.py "$seeds/g.bsp" "$seeds/g.aas" "$seeds/kinds.txt"
      { printf '{\n"classname" "worldspawn"\n}\n{\n"classname" "trigger_teleport"\n"model" "*1"\n"target" "d1"\n}\n{\n"classname" "trigger_multiple"\n"model" "*2"\n"target" "r"\n}\n{\n"classname" "target_teleporter"\n"targetname" "r"\n"target" "d1"\n}\n{\n"classname" "misc_teleporter_dest"\n"targetname" "d1"\n"origin" "300 300 100"\n"angle" "90"\n}\n{\n"classname" "trigger_push"\n"model" "*3"\n"target" "t1"\n}\n{\n"classname" "target_position"\n"targetname" "t1"\n"origin" "300 432 200"\n}\n{\n"classname" "trigger_push"\n"model" "*4"\n"target" "t2"\n}\n{\n"classname" "target_position"\n"targetname" "t2"\n"origin" "232 432 300"\n}\n{\n"classname" "func_plat"\n"model" "*5"\n}\n{\n"classname" "func_bobbing"\n"model" "*6"\n"height" "64"\n}\n{\n"classname" "func_bobbing"\n"model" "*7"\n"spawnflags" "1"\n}\n{\n"classname" "item_armor_body"\n"origin" "800 128 168"\n}\n{\n"classname" "weapon_railgun"\n"origin" "300 100 40"\n"spawnflags" "1"\n}\n\000'; cat "$seeds/g.aas"; } > "$seeds/g"
      rm -f "$seeds"/*.aas "$seeds"/*.bsp "$seeds"/*.txt ;;
    fuzz_bot_items)
      # The sample game's item kinds, an entity text of items and places, and item entities.
      { cat botfiles/items.c; printf '\000{\n"classname" "worldspawn"\n}\n{\n"classname" "item_sample_vial"\n"origin" "64 64 40"\n}\n{\n"classname" "weapon_sample_arc"\n"origin" "400 64 60"\n"spawnflags" "1"\n"notteam" "1"\n}\n{\n"classname" "target_location"\n"origin" "400 128 40"\n"message" "Second room"\n}\n{\n"classname" "info_camp"\n"origin" "128 128 40"\n"message" "corner"\n}\n\000\001\024\020\020\010\002\027\144\020\010'; } > "$seeds/sample"
      printf 'iteminfo "a" { name "A" modelindex 3 }\niteminfo b\000' > "$seeds/broken" ;;
    fuzz_bot_chatfiles)
      # The format byte (bit 3: the developer checks), then each sample chat file.
      printf '\000' | cat - botfiles/syn.c > "$seeds/syn"
      printf '\001' | cat - botfiles/rnd.c > "$seeds/rnd"
      printf '\002' | cat - botfiles/match.c > "$seeds/match"
      printf '\013' | cat - botfiles/rchat.c > "$seeds/rchat"
      printf '\004' | cat - botfiles/bots/sample_t.c > "$seeds/ichat" ;;
    fuzz_bot_files)
      # The sample bots' character, weight files and weapons with their headers, then an
      # inventory holding both weapons with ammunition.
      d=sample/botfiles
      for w in bots/sample_w.c bots/sample_i.c; do
        { cat $d/bots/sample_c.c; printf '\000'; cat $d/$w; printf '\000'; cat $d/weapons.c; printf '\000'
          cat $d/chars.h; printf '\000'; cat $d/inv.h; printf '\000'
          printf '\031\100\120\000\000\000\000\000\000\000\001\001\000\000\000\000\000\000\000\000\050\012'; } > "$seeds/$(basename $w .c)"
      done
      { cat $d/bots/default_c.c; printf '\000\000'; cat $d/weapons.c; printf '\000'; cat $d/chars.h; } > "$seeds/default" ;;
    fuzz_bot_chatmatch)
      # The operation and context byte, then a line (or a forged match record).
      printf '\010console: hello bots\n' > "$seeds/find"
      printf '\011hello Bot1, who are you' > "$seeds/reply"
      printf '\002Bot2: hi there' > "$seeds/queue"
      printf '\033u  ya;\001\200 hi  you!' > "$seeds/synonyms"
      printf '\014Ann says hi\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' > "$seeds/forged"
      printf '\015hi \001v0\001 \001rgreeting\001 \001v9\001' > "$seeds/expand" ;;
    fuzz_precomp*)
      # Bot script sources: the main text, then (after zero bytes) the included files.
      printf '#include "a.h"\n#define F(x,y) x##y #x\nF(a,b) $evalint(1+2*3) "s" "t"\n#if defined(ONE) && 1 < 2\nok\n#elif 0\n#else\n#endif\n\0#include "b.h"\nA\0#include <c.h>\n#include "defs.h"\n\0CAT(x, 1) STR(q r)' > "$seeds/includes"
      printf '{ i 5 f 2.5 s "x" a { 1, 2 } c '"'"'z'"'"' }' > "$seeds/structure"
      printf '#eval (1 << 4) ? 0x10 : 010\n#evalfloat 1 / 0.5 - 2.25\n#define A(p) B(p)\n#define B(p) A(p)\nA(1)' > "$seeds/eval" ;;
    fuzz_shader)
      # The flag, kind and setting bytes, then script files separated by NUL bytes: the
      # sample arena's two, and shaders of the target's own images with conditions.
      { printf '\001\002\001'; cat sample/scripts/arena.shader; printf '\000'; cat sample/scripts/arena.shaderx; } > "$seeds/arena"
      printf '\002\001\011s\n{\nif ( $r_fbo == 1 && 0 || "x" )\n{\nmap i/a.tga\nblendfunc filter\n}\nelse\n{\nmap $lightmap\n}\n{\nmap i/b.tga\ntcMod scale 2 2\n}\n}\n\000t\n{\nskyparms i/sky 0 -\n{\nanimMap 2 i/a.tga i/b.tga\nrgbGen wave sin 0 1 0 1\n}\n}\n' > "$seeds/own" ;;
    fuzz_world|fuzz_rworld)
      # The settings byte, then a map from the writer: the sample arena (merged and not),
      # a version-46 map with a curved group, one with advertisements, and damaged copies.
      python3 tools/make_map.py "$seeds/arena.bsp" sample/maps/arena.map
      printf 'version 46\nbrush 0 0 -16 64 64 0 lightmap=checker\ngrid 3 3 0 0 0 32 2 0 64 0 0 0 0 32 32 6 32 64 0 32 0 0 64 32 2 64 64 0 64 lod=g\ngrid 3 3 0 0 0 32 2 0 64 0 0 0 0 -32 32 2 -32 64 0 -32 0 0 -64 32 2 -64 64 0 -64 lod=g\nsoup 1 1 1 9 1 1 1 9 1\nflare 5 5 5 1 1 1\nfog 8 8 8 30 30 30\nvis\nentity classname worldspawn gridsize "32 32 64"\n' > "$seeds/small.txt"
      python3 tools/make_map.py "$seeds/small.bsp" "$seeds/small.txt" --then "$seeds/d1.bsp" --int 13 6 24 5 \
        --then "$seeds/d2.bsp" --int 3 0 1 0 --then "$seeds/d3.bsp" --lump-len 12 144 --then "$seeds/d4.bsp" --truncate 3000
      printf 'brush 0 0 0 64 64 64\nad 1 0 0 0 1 0 0 1 1 0 0 1 0 models/ad.md3\n' | python3 tools/make_map.py "$seeds/ad.bsp" -
      for n in arena small d1 d2 d3 d4 ad; do
        { printf '\000'; cat "$seeds/$n.bsp"; } > "$seeds/$n"
      done
      { printf '\001'; cat "$seeds/arena.bsp"; } > "$seeds/arena_merged"
      { printf '\020'; cat "$seeds/arena.bsp"; } > "$seeds/arena_lists"
      { printf '\003'; cat "$seeds/small.bsp"; } > "$seeds/small_vertex"
      rm -f "$seeds"/*.bsp "$seeds"/*.txt ;;
    fuzz_marks)
      # The flag byte (bit 0 raw floats, bit 1 marks on soups), the point count, the maxima
      # (points / 4, fragments), the projection, then the points: a square over the floor,
      # one under the arch and one over the soup, projected down (or up).
      python3 -c "import sys,struct; sq=lambda x,y,z,h: b''.join(struct.pack('<H', int((v + 64) * 4)) for p in ((x-h,y-h,z),(x-h,y+h,z),(x+h,y+h,z),(x+h,y-h,z)) for v in p); sys.stdout.buffer.write(bytes([2, 4, 64, 32, 128, 128, 64]) + sq(64, 200, 8, 8))" > "$seeds/floor"
      python3 -c "import sys,struct; sq=lambda x,y,z,h: b''.join(struct.pack('<H', int((v + 64) * 4)) for p in ((x-h,y+h,z),(x-h,y-h,z),(x+h,y-h,z),(x+h,y+h,z)) for v in p); sys.stdout.buffer.write(bytes([2, 4, 64, 32, 128, 128, 192]) + sq(316, 220, 16, 4))" > "$seeds/arch"
      python3 -c "import sys,struct; sq=lambda x,y,z,h: b''.join(struct.pack('<H', int((v + 64) * 4)) for p in ((x-h,y-h,z),(x-h,y+h,z),(x+h,y+h,z),(x+h,y-h,z)) for v in p); sys.stdout.buffer.write(bytes([2, 4, 1, 1, 128, 128, 64]) + sq(460, 210, 8, 4))" > "$seeds/soup" ;;
    fuzz_model)
      # The flag byte and the entity's frame, old frame, skin number and distance, then a
      # model from the generator: the sample's levels, ten frames, and each damage.
      for opts in "" "--lod 1" "--frames 10" "--limits" "--damage index" "--damage positions" "--damage arrays"; do
        python3 tools/make_model.py "$seeds/t" $opts
        { printf '\054\031\000\000\000\003\000\000\000\377\377\377\377\144\000\000\000'; cat "$seeds/t"; } > "$seeds/m${opts// /}"
      done
      rm -f "$seeds/t" ;;
    fuzz_surface)
      # The view and setting bytes, then steps of every kind with modest values (a value is
      # read raw when its first byte's low bits are 0): one pass through the kinds, and the
      # same with raw values.
      python3 -c "import sys; sys.stdout.buffer.write(bytes([1, 8] * 4 + [1, 1, 1, 1, 1] + [b for k in range(9) for b in [k] + [1, 5] * 40]))" > "$seeds/kinds"
      python3 -c "import sys; sys.stdout.buffer.write(bytes([0, 255, 255, 127, 127] * 4 + [k for k in range(9) for _ in range(60)]))" > "$seeds/raw" ;;
    fuzz_bone_model)
      # The flag byte (bit 0 IQM), frame 1, old frame 0, the back-lerp and distance bytes,
      # then a bone or IQM model from the generator.
      for opts in "mdr" "mdr --compressed" "iqm" "iqm --damage noframes" "iqm --damage nojoints"; do
        python3 tools/make_model.py "$seeds/t" --format $opts
        flag='\000'
        [ "${opts%% *}" = iqm ] && flag='\001'
        { printf "$flag"'\001\000\000\000\000\000\000\000\002\031\000\000'; cat "$seeds/t"; } > "$seeds/${opts// /}"
      done
      rm -f "$seeds/t" ;;
    fuzz_skin)
      printf '\001tag_head,\nHead,i/a.tga\n// c\n"Upper Body", /* x */ i/b.tga\nlegs,\n' > "$seeds/skin"
      printf '\000"q' > "$seeds/quote" ;;
    fuzz_font)
      # The point size byte, then the generator's font file.
      python3 tools/make_font.py "$seeds/t"
      { printf '\000'; cat "$seeds/t"; } > "$seeds/font12"
      { printf '\011'; cat "$seeds/t"; } > "$seeds/font9"
      python3 tools/make_font.py "$seeds/t" --long-shader
      { printf '\014'; cat "$seeds/t"; } > "$seeds/long"; rm -f "$seeds/t" ;;
    fuzz_image)
      # The decoder byte (0 PNG, 1 TGA, 2 BMP, 3 PCX; bits 2-4 the upload flags), the
      # settings byte, then a file from the generator: each format, damaged ones, and the
      # 4096 x 1 and 1 x 65535 pictures that halving and resampling must survive.
      while read -r name prefix opts; do
        ext=${name##*.}
        python3 tools/make_image.py "$seeds/t.$ext" $opts
        { printf "$prefix"; cat "$seeds/t.$ext"; } > "$seeds/$name"; rm -f "$seeds/t.$ext"
      done <<'SEEDS'
pal.png \004\000 --color-type 3 --depth 4 --interlace --size 9x7 --checker 255,0,0,128:0,0,255
grey16.png \010\005 --color-type 0 --depth 16 --size 5x3 --gradient --trns 0
rgb16.png \000\012 --color-type 2 --depth 16 --size 4x4 --noise 3 --trns 1,2,3
rgba.png \014\020 --size 17x5 --noise 5 --idat-split 40
wide.png \004\040 --color-type 0 --size 4096x1 --gradient
gap.png \000\000 --gradient --size 9x7 --idat-split 16 --idat-gap
rle.tga \005\003 --type 10 --size 13x6 --checker 1,2,3:4,5,6:3
tall.tga \011\002 --type 3 --size 1x65535 --gradient
top.tga \001\000 --bits 24 --size 3x3 --top-down
run.tga \001\000 --type 10 --size 130x1 --gradient --broken-run
b8.bmp \006\001 --bits 8 --size 5x3 --gradient
b16.bmp \002\010 --bits 16 --size 3x3 --top-down --noise 2
b32.bmp \002\000 --bits 32 --size 2x2 --noise 1
p.pcx \003\000 --size 7x5 --checker 9,8,7:200,100,50:2
nopal.pcx \003\000 --palette-past-end
SEEDS
      ;;
    fuzz_gl_rcmds)
      # The recording OpenGL: no display needed. Seeds: a frame of pictures, a view with
      # masks and clears.
      printf '\000\000\010\001\000\000\200\077\000\000\000\000\000\000\000\000\000\000\200\077\002\001\000\000\000\000\000\000\000\000\000\000\040\103\000\000\160\103\000\000\000\000\000\000\000\000\000\000\200\077\000\000\200\077\005\145\004\000\000\060\000\000\000' > "$seeds/pictures"
      printf '\377\002\004\003\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037\040\006\007\001\000\001\000\011\001\001\001\010\005\140\000\000\000' > "$seeds/view" ;;
    fuzz_gl_shadows)
      # The recording OpenGL: no display needed. Seed: one triangle lit from above.
      printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\200\077\000\000\200\077\002\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\200\077\000\000\000\000\000\000\000\000\000\000\000\000\000\000\200\077\000\000\000\000\000\000\000\000\001\000\000\000\002\000\000\000' > "$seeds/triangle" ;;
    fuzz_vk_rcmds)
      # A made-up device: no display needed. Seeds: a frame of two pictures, one of a view.
      printf '\000\000\000\000\000\003\001\000\000\000\000\000\000\100\000\100\000\000\000\000\000\002\000\002\001\001\000\000\000\000\000\020\000\020\000\000\000\000\000\002\000\002\004' > "$seeds/pictures"
      printf '\001\040\000\000\000\003\002\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\002\001\001\001\001\001\004' > "$seeds/view" ;;
    fuzz_vk_vbo)
      # A made-up device: no display needed. Seeds: a face, a grid and a soup of a static
      # shader with a queue and a sky polygon; a grid larger than a batch.
      printf '\003\000\000\004\001\001\001\002\002\002\003\003\003\000\001\004\004\002\002\001\001\002\003\004\010\100\000\100\000\100\020\000\003\001\002\003' > "$seeds/mixed"
      printf '\001\000\001\077\077\001\002\001\003\000' > "$seeds/grid" ;;
    fuzz_vk_shadows)
      # A made-up device: no display needed. Seeds: one lit triangle, and a quad of two
      # triangles with an index past its vertexes.
      printf '\000\000\000\000\000\000\000\000\000\000\004\000\000\002\000\001\000\000\000\000\000\000\000\000\004\000\000\000\000\000\000\000\004\000\000\000\000\001\000\002\000' > "$seeds/triangle"
      printf '\002\000\000\000\000\000\000\000\000\000\004\000\000\003\000\002\000\000\000\000\000\000\000\000\004\000\000\000\000\000\004\000\004\000\000\000\000\000\004\000\000\000\000\001\000\002\000\000\000\002\000\007\000' > "$seeds/quad" ;;
    fuzz_vk*)
      # The Vulkan back end needs a window: its own X display, and lavapipe's leftovers
      # named as in the renderer tests. Seeds: a plain single-texture key, and a fogged
      # triple-texture one for the screen-map pass.
      run=(env "LSAN_OPTIONS=suppressions=$PWD/tests/platform/sdl/lsan.supp:print_suppressions=0" tools/with-xvfb.sh)
      printf '\001\000\000\000\002\000\000\000\000\000\000\000\000' > "$seeds/single"
      printf '\000\010\145\000\001\001\000\000\001\001\000\000\000' > "$seeds/triple" ;;
    fuzz_cl_jpeg)
      # Baseline, progressive, greyscale and odd-sized pictures from the library's encoder.
      build/fuzz/tools/make_jpeg "$seeds/base.jpg" --width 16 --height 16 --quality 90
      build/fuzz/tools/make_jpeg "$seeds/sub.jpg" --width 17 --height 9 --quality 60
      build/fuzz/tools/make_jpeg "$seeds/prog.jpg" --width 24 --height 8 --progressive
      build/fuzz/tools/make_jpeg "$seeds/grey.jpg" --width 8 --height 8 --grey
      build/fuzz/tools/make_jpeg "$seeds/one.jpg" --width 1 --height 1 ;;
    fuzz_snd*)
      # The path byte and the rate byte, then a file from the generators: WAV loads and
      # streams (an odd chunk, 8-bit stereo), Ogg loads, streams and unseekable decodes
      # (mono, stereo, a chained file).
      seed() { { printf "$1"; cat "$seeds/t"; } > "$seeds/$2"; rm -f "$seeds/t"; }
      python3 tools/make_wav.py "$seeds/t" --frames 300 --odd-chunk; seed '\000\001' wav_load
      python3 tools/make_wav.py "$seeds/t" --frames 300 --bits 8 --channels 2 --fmt-len 18; seed '\001\002' wav_stream
      build/fuzz/tools/make_ogg "$seeds/t" --channels 1 --seconds 0.1; seed '\002\003' ogg_load
      build/fuzz/tools/make_ogg "$seeds/t" --channels 2 --seconds 0.1; seed '\003\000' ogg_stream
      build/fuzz/tools/make_ogg "$seeds/t" --channels 2 --seconds 0.1 --chain 2; seed '\004\001' ogg_unseekable
      # Music: a WAV intro and an Ogg loop, behind the flags byte and the intro's length.
      python3 tools/make_wav.py "$seeds/i" --frames 300 --channels 2
      build/fuzz/tools/make_ogg "$seeds/l" --channels 2 --seconds 0.1
      n=$(stat -c %s "$seeds/i")
      { printf '\005\001\002'; printf "\\$(printf %03o $((n & 255)))\\$(printf %03o $((n >> 8)))"; cat "$seeds/i" "$seeds/l"; } > "$seeds/music"
      rm -f "$seeds/i" "$seeds/l" ;;
  esac
  "${run[@]}" "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "$seeds" 2>&1 | tail -n 3
  rm -rf "$corpus" "$seeds"
done
echo "=== all tests passed"
