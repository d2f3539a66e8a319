# The UI-freeze pinger of bench/scale.sh: asks the application named by the
# first argument to run an empty script through Tk's send every 5 ms and
# prints, per answered ping, the wall-clock microseconds when it was sent and
# when the answer came. A ping waits as long as the application's event loop
# is not served, so the longest round trip is the longest freeze. Pings before
# the application has registered its name fail at once and are not printed.
#   wish ui_pinger.tcl APPNAME
set app [lindex $argv 0]
fconfigure stdout -buffering line
wm withdraw .
while 1 {
    set sent [clock microseconds]
    if {![catch {send $app {}}]} {
        puts "$sent [clock microseconds]"
    }
    after 5
}
