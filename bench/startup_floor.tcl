# The program's start-up window built by plain Tk, as the floor for the
# start-up benchmark: the same window in the same layout, made of the same
# widgets from the same files at the same sizes, with nothing of the
# program's own work (no asset check, no lock, no configuration, no Lanczos
# resize). The book picker is not built: the program builds it at the first
# press of its button, not at start.
#   - a 1280x800 window titled "floor-wish" with the same grid, the 256-pixel
#     PNG entry of folioware.ico as its icon, the background canvas and six
#     function buttons gridded in it, then the tool bar of four buttons;
#   - every button as the program makes it: a canvas holding a face photo of
#     the button's size, a picture photo and a text item, measured and sized
#     to its content; pictures read from the same 256-pixel PNG files and
#     made 100x100, 95x95 or 32x32 by Tk's own copy (subsampled, clipped to
#     the size), the face filled with its colour and its corners rounded
#     (radius 8, anti-aliased into the colour behind the button).
# The assets folder is named by the environment variable FOLIO_BENCH_ASSETS.
wm title . floor-wish
wm geometry . 1280x800
set dir $env(FOLIO_BENCH_ASSETS)

# The largest entry of an icon file, which in every icon of ours is a PNG
# file: the same bytes the program decodes.
proc icon_entry {file} {
    set f [open $file rb]
    set bytes [read $f]
    close $f
    binary scan $bytes x4su count
    set best -1
    set best_size -1
    for {set i 0} {$i < $count} {incr i} {
        binary scan $bytes x[expr {6 + 16 * $i}]cucux6x2iuiu w h size offset
        if {$w == 0} { set w 256 }
        if {$w > $best_size} { set best_size $w; set best [list $offset $size] }
    }
    lassign $best offset size
    return [image create photo -format png -data [string range $bytes $offset [expr {$offset + $size - 1}]]]
}

# A picture file at exactly w x h through Tk's own scaling: subsampled to
# the nearest size not below w, and clipped to w x h.
proc picture {file w} {
    set full [image create photo -file $file]
    set step [expr {max(1, [image width $full] / $w)}]
    set small [image create photo -width $w -height $w]
    $small copy $full -subsample $step $step -to 0 0 $w $w
    image delete $full
    return $small
}

# The top left corner of a face of `colour` rounded with radius r over the
# colour `behind`: rows of colours, each pixel mixed by how much of it the
# rounded edge covers.
proc corner {r colour behind} {
    lassign [winfo rgb . $colour] fr fg fb
    lassign [winfo rgb . $behind] br bg bb
    set rows {}
    for {set y 0} {$y < $r} {incr y} {
        set row {}
        for {set x 0} {$x < $r} {incr x} {
            set qx [expr {$r - $x - 0.5}]
            set qy [expr {$r - $y - 0.5}]
            set cover [expr {min(1.0, max(0.0, 0.5 - (sqrt($qx * $qx + $qy * $qy) - $r)))}]
            lappend row [format #%02x%02x%02x \
                [expr {round(($br + ($fr - $br) * $cover) / 257)}] \
                [expr {round(($bg + ($fg - $bg) * $cover) / 257)}] \
                [expr {round(($bb + ($fb - $bb) * $cover) / 257)}]]
        }
        lappend rows $row
    }
    return $rows
}

# A button as the themed layer makes it: face, picture and text on a canvas
# sized to its content (at least w x h, 8 pixels aside, 4 above and below).
proc button {path w h colour text font picture} {
    canvas $path -borderwidth 0 -highlightthickness 0 -width $w -height $h
    $path create image 0 0 -anchor nw -tags face
    $path create image 0 0 -anchor nw -tags picture
    $path create text 0 0 -anchor nw -justify center -tags label
    set tw 0
    set th 0
    if {$text ne ""} {
        $path itemconfigure label -text $text -font $font -fill black
        lassign [$path bbox label] x0 y0 x1 y1
        set tw [expr {$x1 - $x0}]
        set th [expr {$y1 - $y0}]
    }
    set iw 0
    set ih 0
    if {$picture ne ""} {
        $path itemconfigure picture -image $picture
        set iw [image width $picture]
        set ih [image height $picture]
    }
    set gap [expr {$text ne "" && $picture ne "" ? 4 : 0}]
    set w [expr {max($w, max($iw, $tw) + 16)}]
    set h [expr {max($h, $ih + $th + $gap + 8)}]
    $path configure -width $w -height $h
    set top [expr {($h - ($ih + $gap + $th)) / 2}]
    $path coords picture [expr {($w - $iw) / 2}] $top
    $path coords label [expr {($w - $tw) / 2}] [expr {$top + $ih + $gap}]
    set face [image create photo -width $w -height $h]
    $face put $colour -to 0 0 $w $h
    set r 8
    set top [corner $r $colour [[winfo parent $path] cget -background]]
    set right [lmap row $top {lreverse $row}]
    $face put $top -to 0 0
    $face put $right -to [expr {$w - $r}] 0
    $face put [lreverse $top] -to 0 [expr {$h - $r}]
    $face put [lreverse $right] -to [expr {$w - $r}] [expr {$h - $r}]
    $path itemconfigure face -image $face
}

# The main window.
wm iconphoto . [icon_entry [file join $dir folioware.ico]]
grid rowconfigure . 0 -weight 1 -minsize 750
grid rowconfigure . 1 -weight 0 -minsize 50
grid columnconfigure . 0 -weight 1 -minsize 1280
canvas .c -background #fff8db -borderwidth 0 -highlightthickness 0
grid .c -row 0 -column 0 -sticky nsew
set column 0
foreach {caption size file edge} {
    OpenBook 18 open_book 100 管理書籍 15 edit_book 100 快速搜索 15 search 100
    打開瀏覽器 15 beach_ball 95 緩存書籍檔案 15 download2 95 排程編輯器 15 clock 100
} {
    set small [picture [file join $dir $file.png] $edge]
    button .c.b$column 150 32 #fff8db $caption [list {Cascadia Mono SemiBold} $size] $small
    grid .c.b$column -row 0 -column $column -padx 30 -pady 10
    incr column
}
frame .tools -background #ffe05e -borderwidth 0 -highlightthickness 0
grid .tools -row 1 -column 0 -sticky nsew
foreach {file height side} {about 40 right settings_icon 35 left refresh 35 left ex 35 right} {
    button .tools.$file 70 $height #fbf8f0 {} {} [picture [file join $dir $file.png] 32]
    pack .tools.$file -side $side -padx 10 -pady 5
}
