#!/usr/bin/python3
"""A second client of Evolution Data Server's default calendar, the way a calendar application
sees it. Driven over stdin, one command a line; each answers one line ("ok ..." or "error ...").

    create <JSON {"summary", "start", "end" (seconds since 1970), "rrule" (optional)}>
                                       adds an event (UTC times) and answers "ok <uid>"
    list                               answers "ok <JSON [...]>": every event of the calendar with
                                       "summary", "allDay", "start", "end" (seconds since 1970; a
                                       date is its UTC midnight), "location", "description" and
                                       "alarms" (each alarm's action and trigger offset in seconds)

It prints "ready" once the calendar is open. Run it on the calendar peer's session bus.
"""
import json
import sys
import time
import uuid

import gi

gi.require_version("ECal", "2.0")
gi.require_version("EDataServer", "1.2")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, ICalGLib  # noqa: E402


def utc_text(seconds):
    return time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(seconds))


def seconds_of(date_time):
    value = date_time.get_value()
    if value.is_date():
        return value.as_timet_with_zone(ICalGLib.Timezone.get_utc_timezone()), True
    zone = value.get_timezone() or ICalGLib.Timezone.get_utc_timezone()
    return value.as_timet_with_zone(zone), False


def main():
    registry = EDataServer.SourceRegistry.new_sync(None)
    client = ECal.Client.connect_sync(registry.ref_default_calendar(), ECal.ClientSourceType.EVENTS, 30, None)
    print("ready", flush=True)
    for line in sys.stdin:
        command, _, rest = line.strip().partition(" ")
        try:
            if command == "create":
                event = json.loads(rest)
                lines = ["BEGIN:VEVENT", "UID:" + str(uuid.uuid4()), "SUMMARY:" + event["summary"],
                         "DTSTART:" + utc_text(event["start"]), "DTEND:" + utc_text(event["end"])]
                if event.get("rrule"):
                    lines.append("RRULE:" + event["rrule"])
                lines.append("END:VEVENT")
                component = ICalGLib.Component.new_from_string("\r\n".join(lines) + "\r\n")
                ok, uid = client.create_object_sync(component, ECal.OperationFlags.NONE, None)
                print(("ok " + uid) if ok else "error not created", flush=True)
            elif command == "list":
                found = []
                _, components = client.get_object_list_as_comps_sync("#t", None)
                for component in components:
                    start, all_day = seconds_of(component.get_dtstart())
                    end, _ = seconds_of(component.get_dtend())
                    alarms = []
                    for alarm in component.get_all_alarms():
                        trigger = alarm.get_trigger()
                        alarms.append({"action": alarm.get_action().value_nick,
                                       "offset": trigger.get_duration().as_int()})
                    descriptions = component.get_descriptions() or []
                    found.append({"summary": component.get_summary().get_value(), "allDay": all_day,
                                  "start": start, "end": end, "location": component.get_location(),
                                  "description": descriptions[0].get_value() if descriptions else None,
                                  "alarms": alarms})
                print("ok " + json.dumps(found), flush=True)
            else:
                print("error unknown command", flush=True)
        except Exception as error:  # noqa: BLE001 - every failure is answered
            print("error %s" % error, flush=True)


if __name__ == "__main__":
    main()
