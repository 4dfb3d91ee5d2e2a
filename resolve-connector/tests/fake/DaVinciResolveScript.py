"""A stand-in for Resolve's scripting module: one project with one timeline holding one clip.
Every call is appended as a JSON line to $FAKE_RESOLVE_CALLS (when set) and kept in `calls`."""

import json
import os

calls = []


def record(name, *args):
    calls.append([name, list(args)])
    path = os.environ.get("FAKE_RESOLVE_CALLS")
    if path:
        with open(path, "a", encoding="utf-8") as file:
            file.write(json.dumps([name, list(args)]) + "\n")


class MediaPoolItem:
    def __init__(self, path):
        self.path = path

    def GetClipProperty(self, name):
        record("GetClipProperty", name)
        return self.path if name == "File Path" else ""


class TimelineItem:
    def __init__(self, path):
        self.media = MediaPoolItem(path)

    def GetMediaPoolItem(self):
        return self.media


class Timeline:
    def __init__(self, media):
        self.timecode = "01:00:00:00"
        self.subtitle_tracks = 0
        self.media = media

    def GetName(self):
        return "Interview cut"

    def GetSetting(self, name):
        return "25" if name == "timelineFrameRate" else ""

    def GetStartTimecode(self):
        return "01:00:00:00"

    def GetStartFrame(self):
        return 90000

    def GetCurrentTimecode(self):
        return self.timecode

    def SetCurrentTimecode(self, timecode):
        record("SetCurrentTimecode", timecode)
        self.timecode = timecode
        return True

    def AddMarker(self, frame, color, name, note, duration):
        record("AddMarker", frame, color, name, note, duration)
        return True

    def GetTrackCount(self, kind):
        return {"video": 1, "subtitle": self.subtitle_tracks}.get(kind, 0)

    def GetItemListInTrack(self, kind, index):
        return [TimelineItem(self.media)] if kind == "video" and index == 1 and self.media else []

    def AddTrack(self, kind):
        record("AddTrack", kind)
        self.subtitle_tracks += 1
        return True


class MediaPool:
    def ImportMedia(self, paths):
        record("ImportMedia", paths)
        return [MediaPoolItem(path) for path in paths]

    def AppendToTimeline(self, clips):
        record("AppendToTimeline", [{**clip, "mediaPoolItem": clip["mediaPoolItem"].path} for clip in clips])
        return [object()]


class Project:
    def __init__(self, timeline):
        self.timeline = timeline
        self.pool = MediaPool()

    def GetName(self):
        return "Documentary"

    def GetCurrentTimeline(self):
        return self.timeline

    def GetMediaPool(self):
        return self.pool


class ProjectManager:
    def __init__(self, project):
        self.project = project

    def GetCurrentProject(self):
        return self.project


class Resolve:
    def __init__(self, media=None, project=True):
        timeline = Timeline(media if media is not None else os.environ.get("FAKE_MEDIA", ""))
        self.manager = ProjectManager(Project(timeline) if project else None)

    def GetProjectManager(self):
        return self.manager


def scriptapp(name):
    return Resolve() if name == "Resolve" else None
