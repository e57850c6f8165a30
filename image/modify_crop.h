// Selection edits: adding, deleting and moving a selection of a frame. They have no file operation
// and no clone; MapSelection copies the rectangle.
#pragma once

#include "image/image_modify.h"

// Created after the viewer appended a new selection and made it current.
class OrvikImageModify_CropAdd : public OrvikImageModify {
public:
    // Remembers the frame's current selection.
    void Attach(OrvikImage& frame) override;
    // Takes that selection out of the frame, destroys it, current selection index 0.
    void Detach(OrvikImage& frame) override;
    const char* ClassName() const override { return "OrvikImageModify_CropAdd"; }

    OrvikSelection* m_pSelection = nullptr;
};

// Deletes the frame's current selection (the viewer makes one only when there are two or more).
class OrvikImageModify_CropDel : public OrvikImageModify {
public:
    // Takes the current selection out of the frame and keeps it, with its index; current selection
    // index 0.
    void Attach(OrvikImage& frame) override;
    // Puts the kept selection back at its index in the frame's selection list (at the end when the
    // list is shorter now).
    void Detach(OrvikImage& frame) override;
    const char* ClassName() const override { return "OrvikImageModify_CropDel"; }

    std::unique_ptr<OrvikSelection> m_pSelection;  // owned while held
    int32_t m_nIndex = 0;                          // where it was taken out
};

// Created when the user starts to move or resize the current selection.
class OrvikImageModify_CropRect : public OrvikImageModify {
public:
    // Remembers the current selection and saves its rectangle and reference size.
    void Attach(OrvikImage& frame) override;
    // Writes the six saved values back.
    void Detach(OrvikImage& frame) override;
    const char* ClassName() const override { return "OrvikImageModify_CropRect"; }

    OrvikSelection* m_pSelection = nullptr;
    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = 0;
    int32_t m_nBottom = 0;
    int32_t m_nRefWidth = 0;
    int32_t m_nRefHeight = 0;
};
