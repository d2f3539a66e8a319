# The program's start-up window built by plain Tk, as the floor for the
# start-up benchmark: the hidden book picker with its fonts, six canvas
# buttons with a picture and a Chinese caption, and a tool bar of four
# picture buttons, in a 1280x800 window titled "floor-wish". Pictures are
# scaled by Tk's own subsampling, and the buttons have no rounded faces.
# The assets folder is named by the environment variable FOLIO_BENCH_ASSETS.
wm title . floor-wish
wm geometry . 1280x800
set dir $env(FOLIO_BENCH_ASSETS)

toplevel .picker
wm withdraw .picker
wm iconphoto .picker [image create photo -file [file join $dir open_book.png]]
listbox .picker.list -font {{Cascadia Mono SemiBold} 12}
label .picker.chosen -text 尚未選擇書籍 -font {{Cascadia Mono} 10 bold}
label .picker.count -text {書籍數量 0} -font {{Cascadia Mono} 10 bold}
canvas .picker.open -width 150 -height 45
.picker.open create text 75 22 -text 開啟 -font {{Cascadia Mono SemiBold} 16}
pack .picker.list .picker.chosen .picker.count .picker.open

# The program's window icon is the 256-pixel entry of its icon file.
set icon [image create photo]
$icon copy [image create photo -file [file join $dir folioware.png]] -subsample 2 2
wm iconphoto . $icon
frame .buttons
grid .buttons -row 0 -column 0
set column 0
foreach {caption size picture} {
  OpenBook 18 open_book 管理書籍 15 edit_book 快速搜索 15 search
  打開瀏覽器 15 beach_ball 緩存書籍檔案 15 download2 排程編輯器 15 clock
} {
  set full [image create photo -file [file join $dir $picture.png]]
  set small [image create photo]
  $small copy $full -subsample 2 2
  set c .buttons.b$column
  canvas $c -width 180 -height 170 -background #fff8db
  $c create image 90 70 -image $small
  $c create text 90 150 -text $caption -font [list {Cascadia Mono SemiBold} $size]
  grid $c -row 0 -column $column -padx 30 -pady 10
  incr column
}
frame .tools -background #ffe05e
grid .tools -row 1 -column 0 -sticky nsew
foreach picture {about settings_icon refresh ex} {
  set full [image create photo -file [file join $dir $picture.png]]
  set small [image create photo]
  $small copy $full -subsample 8 8
  canvas .tools.$picture -width 70 -height 35
  .tools.$picture create image 35 17 -image $small
  pack .tools.$picture -side left -padx 10 -pady 5
}
