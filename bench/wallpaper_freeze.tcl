# Drives one run of bench/wallpaper_freeze.sh through Tk's send, beside the
# pinger (bench/wm_ping), and writes the bounds of its two phases to PHASES:
#   start T0 T1     from the program's first answer to a second after its
#                   wallpaper was shown (MODE "none": to three seconds after
#                   the first answer)
#   resize T2 T3    six sizes of the main window, 600 ms apart, to a second
#                   after the wallpaper was shown at the last one
# (wall-clock microseconds), then creates STOP, which ends the pinger.
#   wish wallpaper_freeze.tcl APP MODE PHASES STOP
# The checks ask the program every 50 ms, in every mode alike.
wm withdraw .
lassign $argv app mode phases stop

proc fail {what} {
    global stop
    close [open $stop w]
    puts stderr "wallpaper_freeze.tcl: $what"
    exit 1
}
proc ask {script} {
    global app
    return [send $app $script]
}
proc wait_for {script limit_ms what} {
    set deadline [expr {[clock milliseconds] + $limit_ms}]
    while {[catch {ask $script} done] || !$done} {
        if {[clock milliseconds] > $deadline} { fail $what }
        after 50
    }
}
proc pause {ms} {
    set until [expr {[clock milliseconds] + $ms}]
    while {[clock milliseconds] < $until} {
        catch {ask {}}
        after 50
    }
}

# The wallpaper is shown when the canvas's one image item holds a photo of
# the canvas's size.
set shown {apply {{} {
    set canvas [grid slaves . -row 0 -column 0]
    set items [$canvas find all]
    if {[llength $items] != 1} { return 0 }
    set photo [$canvas itemcget [lindex $items 0] -image]
    return [expr {[image width $photo] == [winfo width $canvas] && [image height $photo] == [winfo height $canvas]}]
}}}

wait_for {winfo ismapped .} 60000 "no mapped main window"
set t0 [clock microseconds]
if {$mode eq "none"} {
    pause 3000
} else {
    wait_for $shown 120000 "the wallpaper was not shown within 120 s"
    pause 1000
}
set t1 [clock microseconds]

set t2 [clock microseconds]
foreach size {1000x600 1400x800 900x700 1280x750 1100x650 1280x750} {
    ask [list wm geometry . $size]
    pause 600
}
if {$mode ne "none"} { wait_for $shown 120000 "the wallpaper was not shown at the last size within 120 s" }
pause 1000
set t3 [clock microseconds]

set f [open $phases w]
puts $f "start $t0 $t1"
puts $f "resize $t2 $t3"
close $f
close [open $stop w]
exit
