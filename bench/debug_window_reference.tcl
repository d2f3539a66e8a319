# The reference for the debug window benchmark: a bare wish reads log lines
# and appends what arrived to a plain text widget in one insert per readable
# event, with the same 5 ms heartbeat. Prints the milliseconds until the last
# line was shown, the longest gap and the number of lines shown.
#
#   awk ... | wish bench/debug_window_reference.tcl LINES
#       the lines come on standard input; LINES of them are expected
#   wish bench/debug_window_reference.tcl find TREE
#       the lines are the output of `find TREE -type f`, started (through a
#       pipe) once the window is up; the clock starts before it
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
if {$lines eq "find"} {
    set in [open [list | find [lindex $argv 1] -type f] r]
    set lines ""
} else {
    set in stdin
}
fconfigure $in -blocking 0 -translation binary -encoding utf-8
proc take {} {
    set text [read $::in]
    if {$text ne ""} {
        .w.t insert end $text
        .w.t see end
    }
    if {[eof $::in]} {
        fileevent $::in readable {}
        set ::done 1
    }
}
fileevent $in readable take
vwait done
update idletasks
set now [clock microseconds]
set shown [expr {($now - $start) / 1000.0}]
set gap [expr {max($gap, ($now - $last) / 1000.0 - $period)}]
set shown_lines [expr {int([.w.t index end]) - 2}]
if {$lines ne "" && $shown_lines != $lines} {
    puts stderr "reference: $shown_lines lines"
    exit 1
}
puts [format "%.1f %.1f %d" $shown $gap $shown_lines]
exit 0
