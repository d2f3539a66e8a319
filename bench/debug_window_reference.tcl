# The reference for the debug window benchmark: a bare wish reads log lines
# from its standard input and appends what arrived to a plain text widget in
# one insert per readable event, with the same 5 ms heartbeat.
#
#   awk ... | wish bench/debug_window_reference.tcl LINES
set lines [lindex $argv 0]
wm withdraw .
toplevel .w
text .w.t
pack .w.t -fill both -expand 1
update
set period 5
set gap 0.0
set last [clock microseconds]
proc beat {} {
    global last gap period
    set now [clock microseconds]
    set gap [expr {max($gap, ($now - $last) / 1000.0 - $period)}]
    set last $now
    after $period beat
}
after $period beat
set start [clock microseconds]
set last $start
fconfigure stdin -blocking 0 -translation binary -encoding utf-8
proc take {} {
    set text [read stdin]
    if {$text ne ""} {
        .w.t insert end $text
        .w.t see end
    }
    if {[eof stdin]} {
        fileevent stdin readable {}
        set ::done 1
    }
}
fileevent stdin readable take
vwait done
update idletasks
set now [clock microseconds]
set shown [expr {($now - $start) / 1000.0}]
set gap [expr {max($gap, ($now - $last) / 1000.0 - $period)}]
if {[.w.t index end] ne "[expr {$lines + 2}].0"} {
    puts stderr "reference: [.w.t index end] lines"
    exit 1
}
puts [format "%.1f %.1f" $shown $gap]
exit 0
