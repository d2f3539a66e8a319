# Drives one run of bench/large_wallpaper.sh from outside the program,
# through Tk's send, and prints one line:
#   LONGEST_FREEZE_MS TIME_TO_SHOWN_MS PEAK_MIB RESIDENT_MIB
#   wish large_wallpaper.tcl APP PID MODE PICTURE LOG SPAWNED_US
# MODE "start": the picture is config.ini's wallpaper; the clock starts when
# the program was started (SPAWNED_US, wall-clock microseconds), and freezes
# count from the first answer of the program on (the start's own work
# included). MODE "settings": the picture is chosen in the
# settings window (its tool-bar button, "更換背景圖片", the file dialog's
# entry and its Open button); the clock starts at the Open button. MODE
# "none": no picture, the program at rest after start-up.
# Every 5 ms the program is sent a short script (an empty one, or one that
# looks whether the picture is shown yet); a send waits as long as the
# program's event loop is not served, so the longest round trip after the
# clock started is the longest UI freeze. The picture counts as shown when
# the canvas holds an image, or, for a refused picture, when an error box is
# up (settings) or the log has the refusal (start). Peak (VmHWM) and resident
# memory (VmRSS) are read a second after that.
wm withdraw .
lassign $argv app pid mode picture log spawned
fconfigure stdout -buffering line

set measuring 0
set longest 0
proc ask {script} {
    global app measuring longest
    set sent [clock microseconds]
    set result [send $app $script]
    set took [expr {[clock microseconds] - $sent}]
    if {$measuring && $took > $longest} { set longest $took }
    return $result
}
proc pause {} { after 5 }
proc fail {what} { puts stderr "large_wallpaper.tcl: $what"; exit 1 }
proc status_kib {field} {
    global pid
    set f [open /proc/$pid/status]
    set text [read $f]
    close $f
    if {![regexp "$field:\\s+(\\d+)" $text -> kib]} { fail "no $field" }
    return $kib
}

# The program's name is registered early; its main window maps later.
set deadline [expr {[clock milliseconds] + 60000}]
while {[catch {ask {winfo ismapped .}} mapped] || !$mapped} {
    if {[clock milliseconds] > $deadline} { fail "no mapped main window" }
    if {![catch {ask {}}]} { set measuring 1 }
    pause
}
set measuring 1
set started $spawned

if {$mode eq "settings"} {
    # The start-up's own work first: ten quick answers in a row.
    set measuring 0
    set quick 0
    while {$quick < 10} {
        set sent [clock microseconds]
        ask {}
        if {[clock microseconds] - $sent < 3000} { incr quick } else { set quick 0 }
        pause
    }
    set before [ask {winfo children .}]
    ask {apply {{} {
        set tools [winfo children [grid slaves . -row 1 -column 0]]
        set settings [lindex $tools 1]
        event generate $settings <ButtonPress-1> -x 5 -y 5
        event generate $settings <ButtonRelease-1> -x 5 -y 5
    }}}
    set window ""
    while {$window eq ""} {
        foreach w [ask {winfo children .}] {
            if {$w ni $before && [ask [list wm title $w]] eq "設定"} { set window $w }
        }
        pause
    }
    ask [list apply {{window} {
        set todo [list $window]
        while {[llength $todo]} {
            set w [lindex $todo 0]
            set todo [lrange $todo 1 end]
            if {[winfo class $w] eq "Button" && [$w cget -text] eq "更換背景圖片"} {
                after 0 [list $w invoke]
                return
            }
            lappend todo {*}[winfo children $w]
        }
    }} $window]
    set dialog ""
    while {$dialog eq ""} {
        set dialog [ask {apply {{} {
            set todo [list .]
            while {[llength $todo]} {
                set w [lindex $todo 0]
                set todo [lrange $todo 1 end]
                if {[string match *__tk_filedialog $w] && [winfo viewable $w]} { return $w }
                lappend todo {*}[winfo children $w]
            }
            return ""
        }}}]
        pause
    }
    set measuring 1
    set started [clock microseconds]
    ask [list apply {{dialog picture} {
        $dialog.contents.f2.ent delete 0 end
        $dialog.contents.f2.ent insert 0 $picture
        $dialog.contents.f2.ok invoke
    }} $dialog $picture]
}

set shown_script {apply {{} {
    if {[llength [[grid slaves . -row 0 -column 0] find all]]} { return 1 }
    foreach w [winfo children .] {
        if {[winfo toplevel $w] eq $w && [winfo viewable $w] && [wm title $w] eq "錯誤"} { return 1 }
    }
    return 0
}}}
proc logged_refusal {} {
    global log
    set f [open $log]
    set text [read $f]
    close $f
    return [string match "*無法載入桌布*" $text]
}
if {$mode ne "none"} {
    set deadline [expr {[clock milliseconds] + 600000}]
    while {![ask $shown_script] && !($mode eq "start" && [logged_refusal])} {
        if {[clock milliseconds] > $deadline} { fail "the picture was not shown within 600 s" }
        pause
    }
}
set shown [clock microseconds]
set until [expr {[clock milliseconds] + 1000}]
while {[clock milliseconds] < $until} {
    ask {}
    pause
}
puts [format "%.1f %.1f %.1f %.1f" [expr {$longest / 1000.0}] [expr {($shown - $started) / 1000.0}] \
          [expr {[status_kib VmHWM] / 1024.0}] [expr {[status_kib VmRSS] / 1024.0}]]
exit
